// The folders of src/ stand on one another like floors: a file includes only
// its own folder and the folders below it. This reads every #include line of
// src/ and holds the tree to that, so a newcomer can learn the program from
// the ground up and no change quietly ties two folders into a circle. The
// logic (every file not named *_window or *_ui) stays apart from the windows:
// it includes no window's header and no Qt module beyond Core and Gui.
// Reading the sources needs nothing built, so this program links neither
// library: it still runs when a misplaced include stops their build.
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
const std::vector<std::string> kFloors = {"common", "archive", "card",  "help",      "media",
                                          "print",  "dewey",   "loans", "catalogue", "lookup",
                                          "search", "editor",  "app"};

struct Include {
    std::string file;   // path below src/
    std::string folder; // folder the file is in
    std::string target; // folder the include names
};

// Every source file of src/ with its path below src/.
std::vector<std::pair<fs::path, std::string>> sourceFiles()
{
    const fs::path src = fs::path(SCAFFARO_SOURCE_DIR) / "src";
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() &&
            (ext == ".h" || ext == ".cpp" || ext == ".inc" || ext == ".in"))
            files.emplace_back(entry.path(), fs::relative(entry.path(), src).generic_string());
    }
    return files;
}

std::vector<Include> includesBetweenFolders()
{
    const std::regex line(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
    std::vector<Include> found;
    for (const auto& [path, relative] : sourceFiles()) {
        const std::string folder = relative.substr(0, relative.find('/'));
        std::ifstream in(path);
        std::string text;
        std::smatch match;
        while (std::getline(in, text))
            if (std::regex_search(text, match, line) && match[1] != folder)
                found.push_back({relative, folder, match[1]});
    }
    return found;
}

// A window or its widgets: compiled into scaffaro_ui, with Qt Widgets.
bool isWindowFile(const std::string& path)
{
    static const std::regex window(R"((_window|_ui)\.(h|cpp)$)");
    return std::regex_search(path, window);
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

TEST(LogicAndWindows, LogicIncludesNoWindowAndNoWidgets)
{
    // A window's header, or a Qt module the logic library is not built with
    // (<QtWidgets/...>, <QtPrintSupport>, ...). Headers named by their class
    // alone (<QWidget>) are not on the logic's include path at all.
    const std::regex windowHeader(R"re(^\s*#\s*include\s*"([^"]*(_window|_ui)\.h)")re");
    const std::regex qtModule(
        R"(^\s*#\s*include\s*<((Qt[A-Za-z]+)/[^>]*|QtWidgets|QtPrintSupport|QtSvg\w*)>)");
    int logicFiles = 0;
    for (const auto& [path, relative] : sourceFiles()) {
        // The executable's main() builds the windows; it is in neither library.
        if (isWindowFile(relative) || relative == "app/main.cpp")
            continue;
        ++logicFiles;
        std::ifstream in(path);
        std::string text;
        std::smatch match;
        for (int number = 1; std::getline(in, text); ++number) {
            if (std::regex_search(text, match, windowHeader))
                ADD_FAILURE() << relative << ":" << number << " includes " << match[1]
                              << ", a window's header: logic (scaffaro_core) never "
                                 "includes a window";
            else if (std::regex_search(text, match, qtModule) && match[2] != "QtCore" &&
                     match[2] != "QtGui")
                ADD_FAILURE() << relative << ":" << number << " includes <" << match[1] << ">"
                              << ": logic (scaffaro_core) uses Qt Core and Gui only";
        }
    }
    EXPECT_GT(logicFiles, 0) << "no logic file was read";
}
