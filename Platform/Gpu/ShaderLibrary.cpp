/*
 * Finds entry points by matching the source text with a regular expression, without compiling it,
 * and hands them out by name.
 */
#include "Platform/Gpu/ShaderLibrary.hpp"

#include <algorithm>
#include <regex>

namespace tessaly::platform {
namespace {

std::vector<std::string> findEntryPoints(const std::string& source) {
    // Matches `void blur()` and `void blur(void)`, but not `void blur(int x)`.
    static const std::regex entry(R"(\bvoid\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*(void\s*)?\))");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), entry);
         it != std::sregex_iterator(); ++it) {
        auto name = (*it)[1].str();
        // A prototype and its definition both match, so a repeated name is kept once, in order of
        // first appearance.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace

ShaderLibrary::ShaderLibrary(std::string source)
    : mSource(std::move(source)), mFunctionNames(findEntryPoints(mSource)) {}

bool ShaderLibrary::hasFunction(std::string_view name) const {
    return std::find(mFunctionNames.begin(), mFunctionNames.end(), name) != mFunctionNames.end();
}

std::optional<ShaderFunction> ShaderLibrary::makeFunction(std::string_view name) const {
    if (!hasFunction(name)) return std::nullopt;
    // The function shares ownership of the library, which must therefore already be held by a
    // shared_ptr.
    return ShaderFunction{shared_from_this(), std::string(name)};
}

} // namespace tessaly::platform
