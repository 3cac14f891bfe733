// Whether a request's headers say in more than one way where it ends or
// what it is: two different Content-Length values, Content-Length beside
// Transfer-Encoding, or a header name with blanks in it ("Content-Length :").
// A proxy in front of the server may read such bytes as other requests
// than the server does, so they are refused rather than guessed at.
//
// Pure function; thread-safe.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace porthaven {

// `headers`: every header line of the request, in order, as the name
// before the colon (untrimmed) and the value.
bool IsAmbiguous(
    const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace porthaven
