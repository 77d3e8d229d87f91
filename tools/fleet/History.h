// A site's record of every R/W update across fleet runs: one JSON object a line, appended to a
// file that only grows: the update's JSON row of the R/W (address, MAC, versions before and
// after, verdict, runs, seconds, the last run's log, advice) with the time it started.
#pragma once

#include "FleetModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <string>

namespace pyx::fleet {

// The line for one R/W's update, started at `started`, with its line feed.
QByteArray historyLine(const DeviceUpdate& d, const QDateTime& started);

class History {
public:
    History() = default;
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Opens path for appending, making it when it is not there. Only a regular file is taken:
    // a link at the path is not followed, a FIFO or device is refused. False with why.
    bool open(const QString& path, std::string& why);
    // Appends the line in one write, so that runs of two fleets appending at once never mix
    // within a line. False with why when it could not be written whole.
    bool append(const QByteArray& line, std::string& why);

private:
    int fd_ = -1;
};

} // namespace pyx::fleet
