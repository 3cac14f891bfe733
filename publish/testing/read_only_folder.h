// Test helper: makes a folder read-only for the life of the object.
//
// Root ignores folder permissions, so under root the process also takes
// the effective user "nobody" meanwhile (and opens the path to it), which
// makes the permission bits count as they do for a desktop user.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace oculix::testing {

class ReadOnlyFolder {
 public:
  // `root` is the test folder that holds `folder`; both are relative to or
  // inside the working folder.
  ReadOnlyFolder(const std::string& root, const std::string& folder)
      : root_(root), folder_(folder) {
    namespace fs = std::filesystem;
    if (geteuid() == 0) {
      fs::permissions(root_, fs::perms::all);
      for (fs::path part = folder_; !part.empty(); part = part.parent_path()) {
        fs::permissions(fs::path(root_) / part, fs::perms::all);
      }
      asRoot_ = true;
    }
    fs::permissions(fs::path(root_) / folder_,
                    fs::perms::owner_read | fs::perms::owner_exec |
                        fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    if (asRoot_) switched_ = seteuid(kNobody) == 0;
  }
  ~ReadOnlyFolder() {
    if (switched_ && seteuid(0) != 0) std::abort();
    std::filesystem::permissions(std::filesystem::path(root_) / folder_,
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // False when the folder could not be made read-only for this process.
  bool active() const { return !asRoot_ || switched_; }

 private:
  static constexpr uid_t kNobody = 65534;
  std::string root_;
  std::string folder_;
  bool asRoot_ = false;
  bool switched_ = false;
};

}  // namespace oculix::testing
