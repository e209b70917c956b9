/*
 * Checks how tessaly-scene URLs are mapped to files in one folder and how requests for them are
 * answered. The lookup tests call SceneFiles::file() directly and compare paths; the serving tests
 * pass a recording task to startTask() and then read the response or error it kept. Each test that
 * needs files builds its own folder on disk, with more files beside it that must stay out of
 * reach.
 */
#include "TessalyEngine/Overlay/SceneFiles.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// The folders come first because an output stream does not create them. Binary mode keeps the
// bytes as given, so Content-Length can be compared with the text's size. The stream is a
// temporary, closed when the statement ends, so the file is complete on return.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A scene folder beside a secret that no request may reach.
struct SceneFolder {
    // Declared before `folder`, whose initializer uses it.
    testing::TemporaryDirectory root;
    fs::path folder = root / "scene";

    SceneFolder() {
        write(folder / "index.html", "<p>scene</p>");
        write(folder / "sub/a b.png", "png");
        write(folder / "Assets/Logo.SVG", "<svg/>");
        write(folder / "shader.glsl", "void main() {}");
        write(root / "secret.txt", "secret");
        write(root / "outside/key.txt", "key");
    }
};

// Keeps what a scheme task was answered with.
class RecordingTask final : public platform::WebSchemeTask {
public:
    explicit RecordingTask(std::string url) : mURL(std::move(url)) {}
    std::string requestURL() const override { return mURL; }
    void respond(platform::WebResponse answer) override { response = std::move(answer); }
    void fail(platform::UrlErrorCode code) override { failure = code; }

    // Both stay empty until the task is answered, so a test can tell a response, a failure and no
    // answer apart.
    std::optional<platform::WebResponse> response;
    std::optional<platform::UrlErrorCode> failure;

private:
    std::string mURL;
};

TEST(SceneFiles, FindsFilesOnlyInsideTheFolder) {
    SceneFolder scene;
    const auto& folder = scene.folder;
    struct Case {
        std::string url;
        std::optional<fs::path> file;
    };
    // The host, query and fragment play no part, and an empty path means index.html. Escapes are
    // decoded before the dots are resolved: sub/..%2f..%2fsecret.txt becomes sub/../../secret.txt,
    // which leaves the folder. A path that resolves to the folder itself is refused, as are
    // malformed escapes and a NUL. A missing file still gets its path, since the lookup judges
    // where a file would be and not whether it exists.
    const Case cases[] = {
        {"tessaly-scene://scene/", folder / "index.html"},
        {"tessaly-scene://scene", folder / "index.html"},
        {"tessaly-scene://other-host/sub/a%20b.png?v=2#top", folder / "sub/a b.png"},
        {"tessaly-scene://scene/sub/./x/../a%20b.png", folder / "sub/a b.png"},
        {"tessaly-scene://scene/missing.js", folder / "missing.js"},
        {"tessaly-scene://scene/../secret.txt", std::nullopt},
        {"tessaly-scene://scene/%2E%2E/secret.txt", std::nullopt},
        {"tessaly-scene://scene/sub/..%2f..%2fsecret.txt", std::nullopt},
        {"tessaly-scene://scene/sub/../../x", std::nullopt},
        {"tessaly-scene://scene/.", std::nullopt},
        {"tessaly-scene://scene/sub/..", std::nullopt},
        {"tessaly-scene://scene//", std::nullopt},
        {"tessaly-scene://scene/bad%zzescape", std::nullopt},
        {"tessaly-scene://scene/nul%00.html", std::nullopt},
    };
    // The folder is passed in a roundabout form on purpose. Paths compare element by element, so
    // the results match only if file() tidies the folder as well.
    for (const auto& [url, file] : cases)
        EXPECT_EQ(SceneFiles::file(url, folder / "sub/.."), file) << url;
}

TEST(SceneFiles, RefusesSymbolicLinksThatLeadOutOfTheFolder) {
    SceneFolder scene;
    // A relative target is resolved from the directory that holds the link, so this one leads to
    // the secret beside the scene folder.
    fs::create_symlink("../secret.txt", scene.folder / "escape.txt");
    fs::create_directory_symlink("../outside", scene.folder / "escape");
    fs::create_symlink("sub/a b.png", scene.folder / "inside.png");
    EXPECT_EQ(SceneFiles::file("tessaly-scene://scene/escape.txt", scene.folder), std::nullopt);
    EXPECT_EQ(SceneFiles::file("tessaly-scene://scene/escape/key.txt", scene.folder), std::nullopt);
    // A link that stays inside is allowed, and the result is the link's own path and not that of
    // its target.
    EXPECT_EQ(SceneFiles::file("tessaly-scene://scene/inside.png", scene.folder),
              scene.folder / "inside.png");

    // A scene folder reached through a link of its own is still served.
    fs::create_directory_symlink(scene.folder, scene.root / "linked");
    // The result keeps the folder as the caller named it, through the link.
    EXPECT_EQ(SceneFiles::file("tessaly-scene://scene/index.html", scene.root / "linked"),
              scene.root / "linked/index.html");
}

TEST(SceneFiles, NamesContentTypesByExtension) {
    // Extensions come without their dot and match in either case. Those without a type of their
    // own, and a missing one, fall back to application/octet-stream.
    const std::pair<std::string, std::string> cases[] = {
        {"html", "text/html; charset=utf-8"},
        {"HTM", "text/html; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"SVG", "image/svg+xml"},
        {"wasm", "application/wasm"},
        {"glb", "model/gltf-binary"},
        {"ktx2", "application/octet-stream"},
        {"woff2", "font/woff2"},
        {"mp3", "audio/mpeg"},
        {"glsl", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(SceneFiles::contentType(extension), type) << extension;
}

TEST(SceneFiles, ServesWholeFilesWithTheirHeaders) {
    SceneFolder scene;
    SceneFiles files(scene.folder / "sub" / "..");
    EXPECT_EQ(files.folder(), scene.folder);
    struct Case {
        std::string url, type, body;
    };
    const Case cases[] = {
        {"tessaly-scene://scene/Assets/Logo.SVG", "image/svg+xml", "<svg/>"},
        {"tessaly-scene://scene/shader.glsl", "application/octet-stream", "void main() {}"},
        {"tessaly-scene://scene/", "text/html; charset=utf-8", "<p>scene</p>"},
    };
    for (const auto& [url, type, body] : cases) {
        RecordingTask task(url);
        files.startTask(task);
        // Fatal on failure, because the lines below read through the optional.
        ASSERT_TRUE(task.response) << url;
        EXPECT_EQ(task.response->statusCode, 200);
        // Taking the type from the response's own field lets the headers be compared as a whole,
        // so an extra or missing header fails the test too.
        const decltype(platform::WebResponse::headerFields) headers = {
            {"Content-Type", type},
            {"Content-Length", std::to_string(body.size())},
            {"Cache-Control", "no-store"},
            {"Content-Security-Policy",
             "default-src tessaly-scene: 'unsafe-inline' 'unsafe-eval' data: blob:"}};
        EXPECT_EQ(task.response->headerFields, headers) << url;
        EXPECT_EQ(std::string(task.response->body.begin(), task.response->body.end()), body);
    }
}

TEST(SceneFiles, FailsRequestsForWhatItCannotServe) {
    SceneFolder scene;
    fs::create_symlink("../secret.txt", scene.folder / "escape.txt");
    fs::create_directory(scene.folder / "empty");
    SceneFiles files(scene.folder);
    // A missing file, a path or link that leads outside and a directory end with the same error,
    // so the answer does not reveal whether something exists beyond the folder.
    for (const auto* url :
         {"tessaly-scene://scene/missing.js", "tessaly-scene://scene/../secret.txt",
          "tessaly-scene://scene/escape.txt", "tessaly-scene://scene/empty/", ""}) {
        RecordingTask task(url);
        files.startTask(task);
        EXPECT_FALSE(task.response) << url;
        EXPECT_EQ(task.failure, platform::UrlErrorCode::fileDoesNotExist) << url;
    }
}

} // namespace
} // namespace tessaly
