// Resident memory of running processes, read from /proc: a process tree's total, and each
// process's own peak. The benchmarks sample it while the programs they measure run.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <map>
#include <vector>

namespace pyx::bench {

struct ProcMemory {
    qint64 parent = 0;
    long rssKb = 0; // VmRSS: resident now
    long hwmKb = 0; // VmHWM: the largest resident size so far
};

inline ProcMemory procMemory(const QByteArray& status) {
    ProcMemory m;
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("PPid:")) m.parent = line.mid(5).trimmed().toLongLong();
        if (line.startsWith("VmRSS:")) m.rssKb = line.mid(6).trimmed().split(' ')[0].toLong();
        if (line.startsWith("VmHWM:")) m.hwmKb = line.mid(6).trimmed().split(' ')[0].toLong();
    }
    return m;
}

inline long vmHwm(qint64 pid) {
    QFile status("/proc/" + QString::number(pid) + "/status");
    return status.open(QIODevice::ReadOnly) ? procMemory(status.readAll()).hwmKb : 0;
}

// The processes of the tree under root (root included), each with its memory now.
inline std::map<qint64, ProcMemory> processTree(qint64 root) {
    std::map<qint64, std::vector<qint64>> children;
    std::map<qint64, ProcMemory> all;
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = d.toLongLong(&ok);
        if (!ok) continue;
        QFile status("/proc/" + d + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        all[pid] = procMemory(status.readAll());
        children[all[pid].parent].push_back(pid);
    }
    std::map<qint64, ProcMemory> tree;
    std::vector<qint64> todo{root};
    while (!todo.empty()) {
        const qint64 p = todo.back();
        todo.pop_back();
        if (!all.count(p)) continue;
        tree[p] = all[p];
        for (qint64 c : children[p]) todo.push_back(c);
    }
    return tree;
}

// Resident memory of a process tree: (total kB, the root's direct children).
inline std::pair<long, int> treeRss(qint64 root) {
    long total = 0;
    int direct = 0;
    for (const auto& [pid, m] : processTree(root)) {
        total += m.rssKb;
        direct += m.parent == root;
    }
    return {total, direct};
}

} // namespace pyx::bench
