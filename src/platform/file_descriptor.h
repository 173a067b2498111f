#pragma once

// Owns a POSIX file descriptor and closes it when it goes. For files a unit opens and closes
// within one call; not for descriptors handed on to others.

#include <unistd.h>

class FileDescriptor {
  public:
    // Takes over `fd`; a negative value holds nothing.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now. False when the close reports an error, which for a written file means that
    // written data may not have reached the file system; true when nothing was held.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};
