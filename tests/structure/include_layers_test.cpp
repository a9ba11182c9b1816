// The folders of src/ stand on one another like floors: a file includes only
// its own folder and the folders below it. This reads every #include line of
// src/ and holds the tree to that, so a newcomer can learn the program from
// the ground up and no change quietly ties two folders into a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// From the ground up; keep docs/architecture.md in step.
const std::vector<std::string> kFloors = {"common", "archive", "card",   "help",
                                          "media",  "print",   "dewey",  "catalogue",
                                          "lookup", "search",  "editor", "app"};

struct Include {
    std::string file;   // path below src/
    std::string folder; // folder the file is in
    std::string target; // folder the include names
};

std::vector<Include> includesBetweenFolders()
{
    const fs::path src = fs::path(SCAFFARO_SOURCE_DIR) / "src";
    const std::regex line(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file())
            continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".inc" && ext != ".in")
            continue;
        const fs::path relative = fs::relative(entry.path(), src);
        const std::string folder = relative.begin()->string();
        std::ifstream in(entry.path());
        std::string text;
        std::smatch match;
        while (std::getline(in, text))
            if (std::regex_search(text, match, line) && match[1] != folder)
                found.push_back({relative.generic_string(), folder, match[1]});
    }
    return found;
}

int floorOf(const std::string& folder)
{
    const auto it = std::find(kFloors.begin(), kFloors.end(), folder);
    return it == kFloors.end() ? -1 : int(it - kFloors.begin());
}

} // namespace

TEST(IncludeLayers, EveryFolderOfTheSourceTreeHasItsFloor)
{
    for (const auto& entry : fs::directory_iterator(fs::path(SCAFFARO_SOURCE_DIR) / "src"))
        if (entry.is_directory()) {
            EXPECT_NE(floorOf(entry.path().filename().string()), -1)
                << entry.path().filename().string()
                << ": a new folder needs its place among the floors (and in docs/architecture.md)";
        }
}

TEST(IncludeLayers, IncludesPointOnlyDownward)
{
    const std::vector<Include> includes = includesBetweenFolders();
    ASSERT_FALSE(includes.empty()) << "no include between folders was read";
    for (const Include& include : includes) {
        EXPECT_LT(floorOf(include.target), floorOf(include.folder))
            << include.file << " includes " << include.target << "/, which stands above "
            << include.folder << "/";
        if (include.target == "app")
            ADD_FAILURE() << include.file << ": only the program itself includes app/";
    }
}

TEST(IncludeLayers, FoldersFormNoCircle)
{
    // Independent of the floor order: a circle would also show up as an upward
    // include above, but this names it for what it is.
    std::map<std::string, std::set<std::string>> edges;
    for (const Include& include : includesBetweenFolders())
        edges[include.folder].insert(include.target);

    std::map<std::string, int> state; // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string circle;
    std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
        state[folder] = 1;
        path.push_back(folder);
        for (const std::string& next : edges[folder]) {
            if (state[next] == 1) {
                const auto from = std::find(path.begin(), path.end(), next);
                for (auto it = from; it != path.end(); ++it)
                    circle += *it + "/ -> ";
                circle += next + "/";
                return true;
            }
            if (state[next] == 0 && visit(next))
                return true;
        }
        path.pop_back();
        state[folder] = 2;
        return false;
    };
    for (const auto& [folder, targets] : edges)
        if (state[folder] == 0 && visit(folder))
            break;
    EXPECT_TRUE(circle.empty()) << "folders include each other in a circle: " << circle;
}
