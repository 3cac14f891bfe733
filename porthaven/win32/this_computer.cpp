/*
 * Collects this computer's names and addresses, and writes whole files that can be limited to the
 * current user. ThisComputer starts from the host name and localhost, then hands each adapter's
 * unicast addresses to AddAddress. WriteWholeFile fills a temporary file beside the target and
 * renames it only once complete.
 */
#include "porthaven/this_computer.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which they need.
#include <iphlpapi.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <vector>

namespace porthaven {
namespace {

std::string HostName() {
  char name[256] = "";
  DWORD size = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
  // On success size holds the length without the terminating null.
  return std::string(name, size);
}

// The security of a file only its owner (the user running this) may open,
// in the text form of the system ("protected DACL, full access for the
// user's SID"); empty when the user cannot be found.
std::string OwnerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // Without a buffer this call fails but leaves the bytes needed in size, as the SID behind
  // TOKEN_USER varies in length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::string descriptor;
  if (size != 0 &&
      GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    char* sid = nullptr;
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (ConvertSidToStringSidA(user->User.Sid, &sid)) {
      descriptor = std::string("D:P(A;;FA;;;") + sid + ")";
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return descriptor;
}

}  // namespace

ComputerIdentity ThisComputer() {
  ComputerIdentity identity;
  const std::string host = HostName();
  if (!host.empty()) identity.names.push_back(host);
  identity.names.push_back("localhost");
  identity.shown = identity.names;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // An overflow writes the needed size back into size for the next round; adapters can appear
  // between calls, hence up to three tries.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW;
       ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_UNSPEC,
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
            GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Without an adapter list the names alone are still returned.
  if (result != NO_ERROR) return identity;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    for (auto* entry = adapter->FirstUnicastAddress; entry != nullptr;
         entry = entry->Next) {
      AddAddress(identity, entry->Address.lpSockaddr);
    }
  }
  return identity;
}

bool WriteWholeFile(const std::string& path, const std::string& text,
                    bool ownerOnly) {
  const std::string temporary = path + ".new";
  // CREATE_NEW below refuses an existing file, so a leftover must go first; reusing it would keep
  // its old permissions.
  DeleteFileA(temporary.c_str());
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
  if (ownerOnly) {
    const std::string descriptor = OwnerOnlyDescriptor();
    if (descriptor.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(
            descriptor.c_str(), SDDL_REVISION_1, &security.lpSecurityDescriptor,
            nullptr)) {
      return false;  // never a private key others might read
    }
  }
  const HANDLE file =
      CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (security.lpSecurityDescriptor) LocalFree(security.lpSecurityDescriptor);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool complete =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                nullptr) &&
      written == text.size();
  // CloseHandle stands first so that it runs even after a failed write: opened without sharing,
  // the file cannot be deleted while the handle is open.
  if (!CloseHandle(file) || !complete) {
    DeleteFileA(temporary.c_str());
    return false;
  }
  // The renamed file keeps the security it was created with, so the owner-only limit carries over
  // to path.
  return MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace porthaven
