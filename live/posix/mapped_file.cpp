/*
 * Maps a file into shared memory on POSIX systems, creating it and growing it to the wanted size
 * first, and unmaps it on destruction. The descriptor is needed only inside Open.
 */
#include "live/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace oculix::live {

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path,
                                             std::size_t size,
                                             std::string* error) {
  // Owner only: the frames are the camera's pictures.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  // Only a shorter file is grown, so one of full size keeps its bytes. ftruncate adds zeros;
  // touching mapped pages past the file's end would raise SIGBUS.
  if (fstat(fd, &status) != 0 ||
      (static_cast<std::size_t>(status.st_size) < size &&
       ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    *error = "cannot size " + path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  void* address =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved first because close may overwrite errno.
  const int mapError = errno;
  close(fd);  // the mapping keeps the file
  if (address == MAP_FAILED) {
    *error = "cannot map " + path + ": " + std::strerror(mapError);
    return nullptr;
  }
  return std::unique_ptr<MappedFile>(new MappedFile(address, size, nullptr));
}

MappedFile::~MappedFile() { munmap(address_, size_); }

}  // namespace oculix::live
