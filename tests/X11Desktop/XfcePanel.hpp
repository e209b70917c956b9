#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace tessaly::testing {

// The Xfce panel's configuration: one panel across the screen at the top or the bottom, holding
// only the status tray, on a light or a dark background. xfconfd, which the session bus starts,
// reads it from the configuration folder given (the test's XDG_CONFIG_HOME).
inline void writeXfcePanelConfiguration(const std::filesystem::path& configHome, bool top, bool dark) {
    const auto folder = configHome / "xfce4/xfconf/xfce-perchannel-xml";
    std::filesystem::create_directories(folder);
    const std::string shade = dark ? "0.16" : "0.94";
    std::ofstream(folder / "xfce4-panel.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
           " <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
           " <property name=\"panels\" type=\"array\">\n  <value type=\"int\" value=\"1\"/>\n"
           "  <property name=\"panel-1\" type=\"empty\">\n"
           "   <property name=\"position\" type=\"string\" value=\""
        << (top ? "p=6;x=0;y=0" : "p=8;x=0;y=0")
        << "\"/>\n"
           "   <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
           "   <property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
           "   <property name=\"size\" type=\"uint\" value=\"32\"/>\n"
           "   <property name=\"dark-mode\" type=\"bool\" value=\""
        << (dark ? "true" : "false")
        << "\"/>\n"
           "   <property name=\"background-style\" type=\"uint\" value=\"1\"/>\n"
           "   <property name=\"background-rgba\" type=\"array\">\n"
        << "    <value type=\"double\" value=\"" << shade << "\"/><value type=\"double\" value=\"" << shade
        << "\"/><value type=\"double\" value=\"" << shade
        << "\"/><value type=\"double\" value=\"1\"/>\n"
           "   </property>\n"
           "   <property name=\"plugin-ids\" type=\"array\">\n    <value type=\"int\" value=\"1\"/>\n   </property>\n"
           "  </property>\n </property>\n"
           " <property name=\"plugins\" type=\"empty\">\n"
           "  <property name=\"plugin-1\" type=\"string\" value=\"systray\"/>\n"
           " </property>\n</channel>\n";
}

} // namespace tessaly::testing
