// One run per R/W on this machine. A program that is about to work on an R/W first holds the
// lock of the R/W's address on its network: a lock file in the per-user runtime folder and, on
// Linux, a name of the address that every user of the machine shares (so that runs of two users,
// or with two runtime folders, exclude each other too; a refusal names the holder's process and
// user). Without a runtime folder of the user's own, the file goes into a fresh folder of the
// program's own. A second
// program that wants the same R/W finds it taken and leaves the R/W alone; the lock of a program
// that was killed is taken over, and so is whatever else stands at the lock's path (an empty or
// garbled file, a link) but a folder with something in it, which is named in the refusal.
//
// On Unix the lock is the kernel's lock on the open file (on Windows a byte-range lock on it),
// dropped with the last process that has the file open, however it ends. The chip updater that a run starts for its R/W is handed the
// run's open lock file (its descriptor, named in kOwnerVariable) and holds the lock in its own
// right from then on: should the run be killed meanwhile, the R/W stays locked until the chip
// updater has ended too. On Windows the open file goes to the chip updater as an inherited
// handle, in the same way.
#pragma once

#include <QString>

#include <string>

namespace pyx {

class RWAddressLock {
public:
    // Set in the chip updater's environment by the run that holds the R/W: its process id and,
    // the descriptor (Windows: the handle) of its lock file that the child inherits ("pid:fd").
    static constexpr const char* kOwnerVariable = "PYX_RW_LOCK_OWNER";

    // folder empty = the per-user runtime folder.
    explicit RWAddressLock(QString folder = {});
    ~RWAddressLock();
    RWAddressLock(const RWAddressLock&) = delete;
    RWAddressLock& operator=(const RWAddressLock&) = delete;

    // Holds the lock of address from now on, giving back the one of another address held so
    // far. True when this program holds it, or holds it with the run that started this program;
    // false when another program holds it or the lock file cannot be made (refusal() says which,
    // naming the file).
    bool claim(const std::string& address);
    void release();
    // The address held ("" when none).
    const std::string& address() const { return address_; }
    // The text for the user after a claim that failed.
    const std::string& refusal() const { return refusal_; }

    // The lock file of an address on the network this lock was made on: the same for every
    // spelling of one IPv4 address, another one in another network namespace.
    QString lockPath(const std::string& address) const;
    // The value of kOwnerVariable for a chip updater started by this program now.
    static QString ownerValue();

    // While one lives, a program started by this one inherits the lock this program holds (if
    // any); the lock file is closed for every other program started.
    class InheritedByChildren {
    public:
        InheritedByChildren();
        ~InheritedByChildren();
        InheritedByChildren(const InheritedByChildren&) = delete;
        InheritedByChildren& operator=(const InheritedByChildren&) = delete;
    };

private:
    bool startedByHolder(const QString& path);
    // Takes the lock of address for this program (on Linux the machine's name and the lock
    // file at path; elsewhere the file); false with refusal_ set when it cannot.
    bool take(const QString& path, const std::string& address);
    bool takeFile(const QString& path, const std::string& address);

    QString folder_;
    QString network_; // the network namespace's part of the lock file names
    bool privateFolder_ = false; // made for this lock, removed with it
#ifdef Q_OS_UNIX
    int fd_ = -1;
    int nameFd_ = -1; // Linux: the machine-wide name of the address
    bool adopted_ = false; // handed over by the run that started this program
#else
    void* handle_ = nullptr; // the open lock file
    bool adopted_ = false;
#endif
    std::string address_;
    std::string refusal_;
};

} // namespace pyx
