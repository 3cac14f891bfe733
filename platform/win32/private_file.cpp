// A file's access list, read for who may read the file. The permission bits
// the C runtime reports on Windows copy the owner's to everyone, so they
// cannot tell.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include "platform/private_file.h"

#include <sddl.h>

#include <string>

#include "platform/win32/system_message.h"

namespace oculix {
namespace {

// Rights that let a holder read the file's content.
constexpr ACCESS_MASK kReadRights =
    FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return IsWellKnownSid(sid, type) != FALSE;
}

// The account's name as the user knows it ("Everyone", "DOMAIN\name"), else
// its SID string.
std::string AccountName(PSID sid) {
  char name[256] = {};
  char domain[256] = {};
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use;
  if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize,
                        &use)) {
    return domain[0] != '\0' && use != SidTypeWellKnownGroup
               ? std::string(domain) + "\\" + name
               : std::string(name);
  }
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "an unknown account";
  std::string shown = text;
  LocalFree(text);
  return shown;
}

}  // namespace

Status CheckPrivateFile(const std::string& path) {
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoA(
      path.c_str(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
      &access, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    return Status::Failure(path + ": " + SystemMessage(error));
  }
  const std::string advice = "; make it private with: icacls " + path +
                             " /inheritance:r /grant:r \"%USERNAME%\":F";
  std::string reader;
  if (access == nullptr) {
    reader = "everyone";  // no access list: no limit
  } else {
    for (DWORD i = 0; i < access->AceCount && reader.empty(); ++i) {
      void* entry = nullptr;
      if (!GetAce(access, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
          (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
        continue;
      }
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      if ((allowed->Mask & kReadRights) == 0) continue;
      PSID sid = const_cast<DWORD*>(&allowed->SidStart);
      if ((owner != nullptr && EqualSid(sid, owner)) ||
          IsWellKnown(sid, WinLocalSystemSid) ||
          IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
          IsWellKnown(sid, WinCreatorOwnerSid)) {
        continue;
      }
      reader = AccountName(sid);
    }
  }
  LocalFree(descriptor);
  if (!reader.empty()) {
    return Status::Failure(path + " may be read by others than its owner (" +
                           reader + ")" + advice);
  }
  return Status::Ok();
}

}  // namespace oculix
