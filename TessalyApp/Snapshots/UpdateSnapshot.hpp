#pragma once

#include <string>
#include <vector>

namespace tessaly {

// The update window in its typical steps, light and dark, drawn from sample models without a
// network and without touching a setting.
namespace UpdateSnapshot {

// The notes shown when "release-notes/1.0.html" cannot be read from the working folder.
inline constexpr const char* kSampleNotes = "<h2>Weather and wallpapers</h2><p>Everything tessaly does.</p>"
                                            "<ul><li><b>Rain.</b> On the panel.</li></ul>";

// The file names in the order written.
std::vector<std::string> names();

// Writes the ten pictures into `folder` (which must exist) and returns their paths in order.
std::vector<std::string> render(const std::string& folder);

} // namespace UpdateSnapshot

} // namespace tessaly
