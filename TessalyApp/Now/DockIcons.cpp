/*
 * Finds and draws the icons for a Dock: file manager, applications, divider, trash. The first call
 * for icons asks the desktop's settings tool for favourites and theme; once the answers are in, a
 * worker thread resolves desktop entries to icon names, names to files and files to square
 * bitmaps, and the finished list returns through the main loop. Loading runs once per object, and
 * observers are told when a list with pictures arrives. A missing tool, file or picture leads to a
 * fallback or an empty place.
 */
#include "TessalyApp/Now/DockIcons.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Graphics/SvgImage.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace tessaly {

namespace fs = std::filesystem;

namespace {

bool isIconFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string trimmedText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> splitIconList(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in{std::string(text)};
    while (std::getline(in, part, separator))
        if (auto clean = trimmedText(part); !clean.empty()) parts.push_back(std::move(clean));
    return parts;
}

// An INI-style key file (".desktop" entries, "index.theme"): group -> key -> value. Localised keys
// ("Name[de]") are kept under their full name.
using IconKeyFile = std::map<std::string, std::map<std::string, std::string>>;

// Lines before the first group header or without an equals sign are dropped. Only the first '='
// splits, so a value may contain more of them, and emplace keeps the first of two equal keys in a
// group. A file that can't be opened gives nullopt, an empty one an empty map.
std::optional<IconKeyFile> readIconKeyFile(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    IconKeyFile groups;
    std::string line, group;
    while (std::getline(in, line)) {
        const auto text = trimmedText(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[' && text.back() == ']') {
            group = text.substr(1, text.size() - 2);
            continue;
        }
        const auto equals = text.find('=');
        if (equals == std::string::npos || group.empty()) continue;
        groups[group].emplace(trimmedText(text.substr(0, equals)), trimmedText(text.substr(equals + 1)));
    }
    return groups;
}

int keyNumber(const std::map<std::string, std::string>& group, const std::string& key, int fallback) {
    const auto found = group.find(key);
    if (found == group.end()) return fallback;
    try {
        return std::stoi(found->second);
    } catch (const std::exception&) {
        return fallback;
    }
}

// How far a theme folder's icons are from the wanted size (0: they fit).
int iconSizeDistance(const std::map<std::string, std::string>& folder, int size) {
    // For a wanted size of 64, a Fixed folder of 48 is 16 away, a Scalable one from 16 to 256 fits
    // with 0, and a Threshold one of 48 with the default 2 is 64 - 48 - 2 = 14 away. A folder
    // without a Type counts as Threshold.
    const int nominal = keyNumber(folder, "Size", 0);
    const auto typeFound = folder.find("Type");
    const std::string type = typeFound == folder.end() ? "Threshold" : typeFound->second;
    if (type == "Fixed") return std::abs(nominal - size);
    if (type == "Scalable") {
        const int low = keyNumber(folder, "MinSize", nominal), high = keyNumber(folder, "MaxSize", nominal);
        if (size < low) return low - size;
        if (size > high) return size - high;
        return 0;
    }
    const int threshold = keyNumber(folder, "Threshold", 2);
    if (size < nominal - threshold) return nominal - threshold - size;
    if (size > nominal + threshold) return size - nominal - threshold;
    return 0;
}

constexpr std::array<std::string_view, 2> kIconExtensions = {".png", ".svg"};

} // namespace

// Order is precedence: the user's own folders come before the system ones, and an entry in an
// earlier folder hides its namesake in a later one. An empty variable counts as unset.
DockIcons::Sources DockIcons::Sources::fromEnvironment() {
    Sources sources;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome) sources.dataFolders.emplace_back(dataHome);
    else if (home && *home) sources.dataFolders.push_back(fs::path(home) / ".local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (const auto& dir : splitIconList(dirs, ':')) sources.dataFolders.emplace_back(dir);
    if (home && *home) sources.iconFolders.push_back(fs::path(home) / ".icons");
    for (const auto& data : sources.dataFolders) sources.iconFolders.push_back(data / "icons");
    sources.iconFolders.emplace_back("/usr/share/pixmaps");
    return sources;
}

DockIcons::DockIcons(Sources sources, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder, platform::MainLoop& loop)
    : DockIcons(std::move(sources), std::move(pictureDecoder)) {
    mLoop = &loop;
}

// An object made this way can load() but must not be asked for icons() or prefetch(), which need
// mLoop. mSelf is a lifetime token: callbacks hold it weakly and find it expired once the object
// is gone. As it wraps a plain pointer, the object has to be destroyed on the loop's thread.
DockIcons::DockIcons(Sources sources, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder)
    : mSources(std::move(sources)), mPictureDecoder(std::move(pictureDecoder)), mLoop(nullptr),
      mSelf(std::make_shared<DockIcons*>(this)) {
    platform::verify(mPictureDecoder != nullptr, "the Dock's icons need a picture decoder");
}

DockIcons::~DockIcons() = default;

// Returns at once with what is there, empty until a load has ended. The reference is to the member
// that loaded() replaces, so its elements must not be held across that.
const std::vector<DockIcons::Picture>& DockIcons::icons() {
    prefetch();
    return mIcons;
}

void DockIcons::prefetch() {
    // mLoaded is never reset, so even an empty result is not asked for again.
    if (mLoading || mLoaded) return;
    mLoading = true;
    // Both questions go out together; the drawing starts once both have answered (or failed).
    struct Asking {
        DesktopAnswers answers;
        int pending = 0;
    };
    const auto asking = std::make_shared<Asking>();
    const std::weak_ptr<DockIcons*> weak = mSelf;
    const auto draw = [weak, asking] {
        const auto self = weak.lock();
        if (!self) return;
        DockIcons& icons = **self;
        // The thread draws with copies of the sources (they never change) and hands the list to
        // the loop, where it goes nowhere once this object or the loop has gone.
        if (!icons.mDrawing) icons.mDrawing = std::make_unique<platform::SerialWorker>("tessaly.dock.icons",
                                                                                       platform::SerialWorkerEnd::leaveWork);
        icons.mDrawing->async([sources = icons.mSources, decoder = icons.mPictureDecoder,
                               handle = icons.mLoop->handle(), answers = asking->answers, weak] {
            // The worker uses an object of its own, since load() writes the cached answers and
            // theme; sharing `icons` would let two threads touch them.
            auto list = DockIcons(sources, decoder).load(answers);
            handle.async([weak, list = std::move(list)]() mutable {
                if (const auto self = weak.lock()) (*self)->loaded(std::move(list));
            });
        });
    };
    const auto tool = mSources.settingsTool.empty() ? platform::ProgramAnswer::onPath("gsettings")
                                                    : std::optional(mSources.settingsTool);
    const auto ask = [&](std::string_view schema, std::string_view key, std::optional<std::string> DesktopAnswers::*into) {
        ++asking->pending;
        const auto answered = [asking, into, draw](std::optional<std::string> printed) {
            if (printed) asking->answers.*into = trimmedText(*printed);
            if (--asking->pending == 0) draw();
        };
        // A missing tool is answered through the loop, not at once: with a direct call the first
        // question would bring `pending` from 1 to 0 and start the drawing before the second was
        // asked.
        if (!tool) return mLoop->async([answered] { answered(std::nullopt); });
        platform::ProgramAnswer::ask(*mLoop, {.executable = *tool, .arguments = {"get", std::string(schema), std::string(key)}},
                                     answered, kSettingsToolLimit);
    };
    ask("org.gnome.shell", "favorite-apps", &DesktopAnswers::favourites);
    if (mSources.theme.empty()) ask("org.gnome.desktop.interface", "icon-theme", &DesktopAnswers::iconTheme);
}

void DockIcons::loaded(std::vector<Picture> icons) {
    mLoading = false;
    mLoaded = true;
    if (icons.empty()) return; // nothing to show, as before
    objectWillChange.send();
    mIcons = std::move(icons);
}

const std::vector<std::string>& DockIcons::fileManagers() {
    // The order is the preference: load() takes the first that has a desktop entry.
    static const std::vector<std::string> ids{"org.gnome.Nautilus.desktop", "nautilus.desktop",
                                              "org.kde.dolphin.desktop",    "thunar.desktop",
                                              "nemo.desktop",               "caja.desktop",
                                              "pcmanfm.desktop",            "pcmanfm-qt.desktop"};
    return ids;
}

const std::vector<std::string>& DockIcons::standardApplications() {
    // Stands in when the desktop names no favourites. Ids without an entry are skipped, so the
    // list may name more than is installed.
    static const std::vector<std::string> ids{
        "firefox-esr.desktop",           "firefox.desktop",           "chromium.desktop",
        "thunderbird.desktop",           "org.gnome.Terminal.desktop", "org.gnome.Calendar.desktop",
        "org.gnome.TextEditor.desktop",  "libreoffice-writer.desktop", "org.gnome.Rhythmbox3.desktop",
        "org.gnome.Software.desktop",    "org.gnome.Settings.desktop"};
    return ids;
}

// Turns "['a.desktop', 'b.desktop']" into its two ids; "@as []", the typed form of an empty list,
// gives an empty vector. Text that isn't a bracketed list of quoted strings gives nullopt, which
// load() treats like an empty list.
std::optional<std::vector<std::string>> DockIcons::favourites(std::string_view printed) {
    auto text = trimmedText(printed);
    if (text.starts_with("@as")) text = trimmedText(std::string_view(text).substr(3));
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::vector<std::string> ids;
    std::size_t at = 1;
    const std::size_t end = text.size() - 1;
    while (true) {
        while (at < end && (text[at] == ' ' || text[at] == ',')) ++at;
        if (at >= end) break;
        const char quote = text[at];
        if (quote != '\'' && quote != '"') return std::nullopt;
        const auto close = text.find(quote, at + 1);
        if (close == std::string::npos || close >= end) return std::nullopt;
        ids.push_back(text.substr(at + 1, close - at - 1));
        at = close + 1;
        if (at < end && text[at] != ',' && text[at] != ' ') return std::nullopt;
    }
    return ids;
}

std::optional<fs::path> DockIcons::desktopEntry(const std::string& id) const {
    // An id from outside is a plain file name: nothing that climbs or names another folder.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == ".." || !id.ends_with(".desktop"))
        return std::nullopt;
    for (const auto& data : mSources.dataFolders)
        if (const auto entry = data / "applications" / id; isIconFile(entry)) return entry;
    return std::nullopt;
}

std::optional<std::string> DockIcons::iconName(const fs::path& entry) {
    const auto file = readIconKeyFile(entry);
    if (!file) return std::nullopt;
    const auto group = file->find("Desktop Entry");
    if (group == file->end()) return std::nullopt;
    const auto icon = group->second.find("Icon");
    if (icon == group->second.end() || icon->second.empty()) return std::nullopt;
    return icon->second;
}

std::string DockIcons::theme() const {
    // Worked out once per load and cached, as the icon searches share it. The sources' theme wins,
    // then the printed answer, then Adwaita if its index is found, and last hicolor.
    if (mTheme) return *mTheme;
    std::string chosen = mSources.theme;
    if (chosen.empty())
        if (const auto& printed = mAnswers.iconTheme) {
            auto name = *printed;
            // The tool prints the name in quotes: 'Adwaita' becomes Adwaita. The name turns into a
            // folder in a path, so one with a slash or ".." is passed over.
            if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"')) name = name.substr(1, name.size() - 2);
            if (name.find('/') == std::string::npos && name != "..") chosen = name;
        }
    if (chosen.empty()) {
        chosen = "hicolor";
        for (const auto& base : mSources.iconFolders)
            if (isIconFile(base / "Adwaita" / "index.theme")) {
                chosen = "Adwaita";
                break;
            }
    }
    mTheme = chosen;
    return chosen;
}

std::optional<fs::path> DockIcons::lookup(const std::string& name, const std::string& theme,
                                          std::vector<std::string>& visited) const {
    // `visited` is shared by the whole search, so themes that inherit each other end here rather
    // than recursing forever, and a parent named twice is searched once.
    if (std::ranges::find(visited, theme) != visited.end()) return std::nullopt;
    visited.push_back(theme);
    std::optional<IconKeyFile> index;
    // Only the first index.theme found describes the theme, but the pictures below are sought
    // under every icon folder, since a theme may be spread over several.
    for (const auto& base : mSources.iconFolders)
        if (auto file = readIconKeyFile(base / theme / "index.theme")) {
            index = std::move(file);
            break;
        }
    if (!index) return std::nullopt;
    const auto& head = (*index)["Icon Theme"];
    const auto directories = splitIconList(head.contains("Directories") ? head.at("Directories") : "", ',');
    std::optional<fs::path> closest;
    int closestDistance = INT_MAX;
    for (const auto& directory : directories) {
        // operator[] adds an empty group for a directory the index doesn't describe, which then
        // counts as Size 0. References into a std::map survive such insertions, so `head` stays
        // valid.
        const auto& folder = (*index)[directory];
        const int distance = iconSizeDistance(folder, kPixels);
        for (const auto& base : mSources.iconFolders)
            for (const auto extension : kIconExtensions) {
                auto file = base / theme / directory / (name + std::string(extension));
                if (!isIconFile(file)) continue;
                if (distance == 0) return file;
                // The strict comparison keeps the earliest of equally near files.
                if (distance < closestDistance) {
                    closestDistance = distance;
                    closest = std::move(file);
                }
            }
    }
    // A near miss in this theme beats an exact size in a parent.
    if (closest) return closest;
    const auto inherits = head.find("Inherits");
    if (inherits != head.end())
        for (const auto& parent : splitIconList(inherits->second, ','))
            if (auto found = lookup(name, parent, visited)) return found;
    return std::nullopt;
}

std::optional<fs::path> DockIcons::findIcon(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    const fs::path given(name);
    if (given.is_absolute()) return isIconFile(given) ? std::optional(given) : std::nullopt;
    if (name.find('/') != std::string::npos) return std::nullopt;
    auto plain = name;
    // lookup() adds its own extension, so one in the name has to go: "mail.png" would otherwise be
    // sought as "mail.png.png".
    for (const auto extension : {".png", ".svg", ".xpm"})
        if (plain.ends_with(extension)) plain.resize(plain.size() - std::string_view(extension).size());
    std::vector<std::string> visited;
    if (auto found = lookup(plain, theme(), visited)) return found;
    // Returns nothing straight away when the first search already went through hicolor, as
    // `visited` carries over.
    if (auto found = lookup(plain, "hicolor", visited)) return found;
    for (const auto& base : mSources.iconFolders)
        for (const auto extension : kIconExtensions)
            if (auto file = base / (plain + std::string(extension)); isIconFile(file)) return file;
    return std::nullopt;
}

// SVG files are drawn straight at the target size; other formats are decoded, and a picture that
// isn't kPixels square is drawn into the full square. A failed drawing or decoding gives a null
// picture.
DockIcons::Picture DockIcons::render(platform::IsolatedDecoder& decoder, const fs::path& icon) {
    if (icon.extension() == ".svg" || icon.extension() == ".svgz") {
        auto drawn = platform::renderSvgFile(icon, kPixels, kPixels);
        return drawn ? std::make_shared<const platform::Bitmap>(std::move(*drawn)) : nullptr;
    }
    try {
        const auto decoded = decoder.decodeFile(
            icon, {.layout = platform::PixelLayout::bgra, .alphaMode = platform::AlphaMode::premultiplied});
        if (decoded.width() == kPixels && decoded.height() == kPixels)
            return std::make_shared<const platform::Bitmap>(decoded);
        platform::Bitmap square(kPixels, kPixels);
        platform::Canvas canvas(square);
        canvas.drawBitmap(decoded, {0, 0, double(kPixels), double(kPixels)});
        return std::make_shared<const platform::Bitmap>(std::move(square));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::vector<DockIcons::Picture> DockIcons::load(const DesktopAnswers& answers) const {
    // Set before the icon searches, because findIcon() reaches both through theme(); the reset
    // drops a theme cached from earlier answers. These writes in a const method mean that two
    // threads must not load with one object.
    mAnswers = answers;
    mTheme.reset();
    std::vector<std::string> ids;
    for (const auto& manager : fileManagers())
        if (desktopEntry(manager)) {
            ids.push_back(manager);
            break;
        }
    auto favourite = answers.favourites ? favourites(*answers.favourites) : std::nullopt;
    if (!favourite || favourite->empty()) favourite = standardApplications();
    ids.insert(ids.end(), favourite->begin(), favourite->end());

    std::vector<fs::path> entries;
    std::set<fs::path> seen;
    for (const auto& id : ids) {
        const auto entry = desktopEntry(id);
        if (!entry) continue;
        std::error_code error;
        // Compared by resolved path, so a file manager that is also a favourite, or two ids linked
        // to one file, appear once. If resolving fails, the tidied path is used.
        auto canonical = fs::weakly_canonical(*entry, error);
        if (error) canonical = entry->lexically_normal();
        if (!seen.insert(canonical).second) continue;
        entries.push_back(*entry);
        // The file manager counts towards the limit; missing and repeated entries don't.
        if (entries.size() == kMaxApplications) break;
    }

    std::vector<Picture> icons;
    bool anyPicture = false;
    const auto iconFor = [&](const std::optional<std::string>& name) -> Picture {
        const auto file = name ? findIcon(*name) : std::nullopt;
        auto picture = file ? render(*mPictureDecoder, *file) : nullptr;
        anyPicture = anyPicture || picture;
        return picture;
    };
    // A null picture keeps an application's place when its icon can't be found or drawn, so null
    // alone doesn't mark the divider: its mark is being the last entry but one.
    for (const auto& entry : entries) icons.push_back(iconFor(iconName(entry)));
    icons.push_back(nullptr); // the divider
    icons.push_back(iconFor(std::string("user-trash")));
    // An empty list makes loaded() keep what it has; without this test the row would consist of
    // blanks.
    if (!anyPicture) return {};
    return icons;
}

} // namespace tessaly
