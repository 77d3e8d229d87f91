// One run per R/W on this machine. A program that is about to work on an R/W first holds the
// lock of the R/W's address: a lock file in the per-user runtime folder. A second program that
// wants the same R/W finds it taken and leaves the R/W alone; the lock of a program that was
// killed is taken over. The chip updater that a run starts for its R/W finds the run's process
// id in kOwnerVariable and works under the run's lock instead of taking one of its own.
#pragma once

#include <QString>

#include <memory>
#include <string>

class QLockFile;

namespace pyx {

class RWAddressLock {
public:
    // Set in the chip updater's environment by the run that holds the R/W: its process id.
    static constexpr const char* kOwnerVariable = "PYX_RW_LOCK_OWNER";

    // folder empty = the per-user runtime folder.
    explicit RWAddressLock(QString folder = {});
    ~RWAddressLock();
    RWAddressLock(const RWAddressLock&) = delete;
    RWAddressLock& operator=(const RWAddressLock&) = delete;

    // Holds the lock of address from now on, giving back the one of another address held so
    // far. True when this program holds it, or the run that started this program does; false
    // when another program holds it or the lock file cannot be made (refusal() says which).
    bool claim(const std::string& address);
    void release();
    // The address held ("" when none).
    const std::string& address() const { return address_; }
    // The text for the user after a claim that failed.
    const std::string& refusal() const { return refusal_; }

    // The lock file of an address: the same for every spelling of one IPv4 address.
    QString lockPath(const std::string& address) const;
    // The value of kOwnerVariable for a chip updater started by this program.
    static QString ownerValue();

private:
    bool startedByHolder(const QString& path) const;

    QString folder_;
    std::unique_ptr<QLockFile> file_;
    std::string address_;
    std::string refusal_;
};

} // namespace pyx
