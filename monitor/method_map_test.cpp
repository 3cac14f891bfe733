// The map of Monitor's methods at the top of monitor.h stays true: each
// method it names is defined in the file it names, and every method
// defined in monitor/ is on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace oculix {
namespace {

namespace fs = std::filesystem;

const fs::path kFolder = fs::path(OCULIX_SOURCE_DIR) / "monitor";

std::string Slurp(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Method name -> file, from the map's lines ("//   Name, Name  file.cpp").
std::map<std::string, std::string> MapOf(const std::string& header) {
  std::map<std::string, std::string> map;
  const std::regex line(R"(//   ([~\w, ]+?) +(\w+\.cpp)\n)");
  for (std::sregex_iterator it(header.begin(), header.end(), line), end;
       it != end; ++it) {
    std::stringstream names((*it)[1].str());
    for (std::string name; std::getline(names >> std::ws, name, ',');) {
      map[name] = (*it)[2].str();
    }
  }
  return map;
}

// Method name -> file, from the definitions "Monitor::Name(" in monitor/.
std::map<std::string, std::set<std::string>> Definitions() {
  std::map<std::string, std::set<std::string>> found;
  const std::regex definition(R"((?:^|\n)[^\n/]*\bMonitor::(~?\w+)\()");
  for (const auto& entry : fs::directory_iterator(kFolder)) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() != ".cpp" || file.ends_with("_test.cpp")) {
      continue;
    }
    const std::string text = Slurp(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), definition), end;
         it != end; ++it) {
      found[(*it)[1].str()].insert(file);
    }
  }
  return found;
}

TEST(MonitorMethodMap, NamesTheFileOfEveryMethodAndNoOther) {
  const auto map = MapOf(Slurp(kFolder / "monitor.h"));
  const auto defined = Definitions();
  ASSERT_GT(map.size(), 20u) << "the map was not found in monitor.h";
  for (const auto& [name, file] : map) {
    const auto where = defined.find(name);
    EXPECT_TRUE(where != defined.end() && where->second.count(file) == 1)
        << name << " is not defined in " << file << " as the map says";
  }
  for (const auto& [name, files] : defined) {
    EXPECT_EQ(map.count(name), 1u)
        << name << " (" << *files.begin() << ") is missing from the map";
  }
}

}  // namespace
}  // namespace oculix
