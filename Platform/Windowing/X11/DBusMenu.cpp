/*
 * Serves a tree of Menu and MenuItem objects to a tray over D-Bus. make() registers a table of
 * handlers with one Impl as their user data, so the method handlers share its state. refresh()
 * numbers the shown items, and the tray sends those numbers back as ids in later calls; they hold
 * until the next refresh(). GetLayout and GetGroupProperties write the tree and its properties
 * from that numbering, while Event and EventGroup turn an id back into an item and queue its
 * action on the main loop.
 */
#include "Platform/Windowing/X11/DBusMenu.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaly::platform {

namespace dbusmenu {

constexpr const char* kInterface = "com.canonical.dbusmenu";

// A key as the desktop's key names spell it ("comma", "q").
std::string keyName(const std::string& key) {
    if (key == ",") return "comma";
    if (key == ".") return "period";
    if (key == "/") return "slash";
    if (key == ";") return "semicolon";
    if (key == "-") return "minus";
    if (key == "=") return "equal";
    if (key == " ") return "space";
    // Other keys pass through unchanged, without a check that the desktop knows the name.
    return key;
}

// Underscores mark access keys in these labels: a plain one is written twice.
std::string label(const std::string& title) {
    // The title "save_as" goes out as "save__as", which the tray draws with one underscore.
    std::string out;
    for (const char c : title) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

} // namespace dbusmenu

// The state behind one exported menu. Its address is the user data sd-bus hands to the handlers,
// so it must stay where it is while the slot lives.
struct DBusMenu::Impl {
    // Shared ownership keeps the bus open as long as the object is registered on it, and gives
    // clicked() its main loop.
    std::shared_ptr<DBusConnection> connection;
    std::string path;
    Provider provider;
    // The registration of the object on the bus; null until make() has added it.
    sd_bus_slot* slot = nullptr;
    // Goes up by one with each refresh() and is sent with each layout, so the tray can tell a
    // newer numbering from an older one.
    std::uint32_t revision = 0;
    std::shared_ptr<Menu> menu;
    // The shown items by number less one.
    std::vector<std::shared_ptr<MenuItem>> items;
    // The menus by number (0 the menu itself), for the items' children.
    std::vector<std::pair<int, std::shared_ptr<Menu>>> menus;

    // Takes the object off the bus first: the body runs before the members go, so no handler can
    // be called with a half-destroyed Impl and the connection is still there.
    ~Impl() { sd_bus_slot_unref(slot); }

    // Numbers depth first: an item takes the next number and its submenu's items follow before its
    // next sibling. With A (whose submenu holds B) and then C, A is 1, B is 2 and C is 3, and
    // `menus` holds the menu itself under 0 and A's submenu under 1.
    void number(const std::shared_ptr<Menu>& of, int id) {
        // Entered even when the menu is null, so `menus` is never empty after a refresh() and the
        // handlers that test for that don't ask the provider again.
        menus.emplace_back(id, of);
        if (!of) return;
        for (const auto& item : of->items()) {
            // layout() leaves hidden items out too; the two must agree, or a child would be
            // written without a number of its own.
            if (item->isHidden()) continue;
            items.push_back(item);
            // Read before the recursion, which makes `items` longer.
            const int child = int(items.size());
            if (item->submenu()) number(item->submenu(), child);
        }
    }

    // Makes the menu afresh and numbers its items.
    void refresh() {
        // With no provider, or one that returns null, the tray gets a root without children.
        menu = provider ? provider() : nullptr;
        items.clear();
        menus.clear();
        number(menu, 0);
        ++revision;
    }

    // Null for 0 (the menu itself has no item), for negative ids and for ids past the last item.
    std::shared_ptr<MenuItem> item(int id) const {
        return id >= 1 && std::size_t(id) <= items.size() ? items[std::size_t(id - 1)] : nullptr;
    }
    // Null for an id that is unknown and for an item without a submenu; layout() writes both as
    // having no children.
    std::shared_ptr<Menu> children(int id) const {
        for (const auto& [number, shown] : menus)
            if (number == id) return shown;
        return nullptr;
    }
    // Compares addresses, so it finds only the very objects that refresh() numbered. The search is
    // linear, once for each child written.
    int idOf(const MenuItem* wanted) const {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == wanted) return int(i + 1);
        return -1;
    }

    // Writes one {sv} pair of a property dictionary. `value` follows sd_bus_message_append_basic:
    // the characters themselves for a text, the address of the value for a number or a flag. The
    // first failure skips the remaining steps and is returned.
    static int entry(sd_bus_message* reply, const char* name, char type, const void* value) {
        int result = sd_bus_message_open_container(reply, 'e', "sv");
        if (result >= 0) result = sd_bus_message_append(reply, "s", name);
        const char signature[2] = {type, 0};
        if (result >= 0) result = sd_bus_message_open_container(reply, 'v', signature);
        if (result >= 0) result = sd_bus_message_append_basic(reply, type, value);
        if (result >= 0) result = sd_bus_message_close_container(reply);
        if (result >= 0) result = sd_bus_message_close_container(reply);
        return result;
    }
    static int text(sd_bus_message* reply, const char* name, const std::string& value) {
        return entry(reply, name, 's', value.c_str());
    }
    static int flag(sd_bus_message* reply, const char* name, bool value) {
        // sd-bus reads a D-Bus boolean through a pointer to int, so the address of a bool would
        // not do.
        const int v = value ? 1 : 0;
        return entry(reply, name, 'b', &v);
    }

    // The properties of item `id` (the menu itself for 0), those that differ from the defaults.
    int properties(sd_bus_message* reply, int id) const {
        int result = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (result < 0) return result;
        const auto shown = item(id);
        // Tells the tray that the entry opens a menu; the root needs it as well, though it has no
        // item.
        if (id == 0 || (shown && shown->submenu())) result = text(reply, "children-display", "submenu");
        if (shown && result >= 0) {
            if (shown->isSeparatorItem()) {
                // A separator carries its type and nothing else, neither a label nor a state.
                result = text(reply, "type", "separator");
            } else {
                result = text(reply, "label", dbusmenu::label(shown->title()));
                if (result >= 0 && !shown->isEnabled()) result = flag(reply, "enabled", false);
                if (result >= 0 && shown->state() != MenuItemState::off) {
                    result = text(reply, "toggle-type", "checkmark");
                    // A state that is neither off nor on goes out as -1, which the tray can show
                    // as undetermined.
                    const std::int32_t state = shown->state() == MenuItemState::on ? 1 : -1;
                    if (result >= 0) result = entry(reply, "toggle-state", 'i', &state);
                }
                if (result >= 0 && !shown->keyEquivalent().empty()) result = shortcut(reply, *shown);
            }
        }
        // The containers stay open after a failure; the callers drop such a reply without sending
        // it.
        if (result < 0) return result;
        return sd_bus_message_close_container(reply);
    }

    // The value is a list of key combinations, each a list of names with the modifiers first. This
    // writes a single combination: Control and Shift with "," become [["Control", "Shift",
    // "comma"]].
    static int shortcut(sd_bus_message* reply, const MenuItem& shown) {
        std::vector<std::string> keys;
        const auto mask = shown.keyEquivalentModifierMask();
        if (mask & ModifierFlags::kControl) keys.emplace_back("Control");
        if (mask & ModifierFlags::kShift) keys.emplace_back("Shift");
        if (mask & ModifierFlags::kOption) keys.emplace_back("Alt");
        if (mask & ModifierFlags::kCommand) keys.emplace_back("Super");
        keys.push_back(dbusmenu::keyName(shown.keyEquivalent()));
        int result = sd_bus_message_open_container(reply, 'e', "sv");
        if (result >= 0) result = sd_bus_message_append(reply, "s", "shortcut");
        if (result >= 0) result = sd_bus_message_open_container(reply, 'v', "aas");
        if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "as");
        if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto& key : keys)
            if (result >= 0) result = sd_bus_message_append(reply, "s", key.c_str());
        // Closes, from the inside out, the list of names, the list of combinations, the variant
        // and the dictionary entry.
        for (int i = 0; i < 4 && result >= 0; ++i) result = sd_bus_message_close_container(reply);
        return result;
    }

    // (ia{sv}av): the item, its properties and, `depth` levels down (all for -1), its children.
    int layout(sd_bus_message* reply, int id, int depth) const {
        int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
        if (result >= 0) result = sd_bus_message_append(reply, "i", id);
        if (result >= 0) result = properties(reply, id);
        // The child array is part of the signature, so it is opened and closed even when there is
        // nothing to put in it.
        if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "v");
        const auto shown = depth != 0 ? children(id) : nullptr;
        if (shown)
            for (const auto& child : shown->items()) {
                if (child->isHidden() || result < 0) continue;
                result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
                // A depth of 1 writes the children with depth 0, which stops there; -1 is passed
                // on unchanged and so never runs out.
                if (result >= 0) result = layout(reply, idOf(child.get()), depth < 0 ? -1 : depth - 1);
                if (result >= 0) result = sd_bus_message_close_container(reply);
            }
        if (result >= 0) result = sd_bus_message_close_container(reply);
        if (result >= 0) result = sd_bus_message_close_container(reply);
        return result;
    }

    void clicked(int id) {
        auto chosen = item(id);
        // The tray may send any id, so what can't be chosen is checked here: unknown ids,
        // separators, disabled items and items that only open a submenu.
        if (!chosen || chosen->isSeparatorItem() || !chosen->isEnabled() || chosen->submenu()) return;
        // After the tray's menu has closed and outside the bus's dispatch: the action may run
        // a loop of its own or end the application.
        connection->loop().async([chosen] { chosen->perform(); });
    }
};

namespace dbusmenu {

using Impl = DBusMenu::Impl;

// Answers GetLayout. Of the arguments only the parent and the depth are read; the list of wanted
// property names is left alone and layout() writes the full set.
int getLayout(sd_bus_message* message, void* data, sd_bus_error* error) {
    auto& impl = *static_cast<Impl*>(data);
    std::int32_t parent = 0, depth = -1;
    int result = sd_bus_message_read(message, "ii", &parent, &depth);
    if (result < 0) return result;
    // Only a read from the root makes the menu afresh. A read of a submenu keeps the numbering,
    // since its parent id comes from the layout the tray already holds.
    if (parent == 0 || impl.menus.empty()) impl.refresh();
    if (parent != 0 && !impl.item(parent))
        return sd_bus_error_set(error, "com.canonical.dbusmenu.Error.UnknownItem", "no such item");
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(message, &reply);
    if (result >= 0) result = sd_bus_message_append(reply, "u", impl.revision);
    if (result >= 0) result = impl.layout(reply, parent, depth);
    // Without a bus given, sd_bus_send uses the one the message belongs to.
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int getGroupProperties(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& impl = *static_cast<Impl*>(data);
    // A tray may ask for properties before it has read a layout; the numbering is then made here.
    if (impl.menus.empty()) impl.refresh();
    std::vector<std::int32_t> ids;
    int result = sd_bus_message_enter_container(message, 'a', "i");
    for (std::int32_t id = 0; result >= 0 && sd_bus_message_read(message, "i", &id) > 0;) ids.push_back(id);
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(message, &reply);
    if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (const auto id : ids) {
        // Ids that no longer exist are left out of the answer instead of failing the whole call; 0
        // stays in, as the menu itself has properties.
        if (result < 0 || (id != 0 && !impl.item(id))) continue;
        result = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (result >= 0) result = sd_bus_message_append(reply, "i", id);
        if (result >= 0) result = impl.properties(reply, id);
        if (result >= 0) result = sd_bus_message_close_container(reply);
    }
    if (result >= 0) result = sd_bus_message_close_container(reply);
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int getProperty(sd_bus_message* message, void* data, sd_bus_error* error) {
    auto& impl = *static_cast<Impl*>(data);
    std::int32_t id = 0;
    const char* name = nullptr;
    int result = sd_bus_message_read(message, "is", &id, &name);
    if (result < 0) return result;
    const auto shown = impl.item(id);
    // Only the label of an ordinary item is served one at a time. The menu itself (id 0) has no
    // item and so gets the error too.
    if (!shown || !name || std::strcmp(name, "label") != 0 || shown->isSeparatorItem())
        return sd_bus_error_set(error, "com.canonical.dbusmenu.Error.UnknownProperty", "no such property");
    return sd_bus_reply_method_return(message, "v", "s", dbusmenu::label(shown->title()).c_str());
}

int event(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& impl = *static_cast<Impl*>(data);
    std::int32_t id = 0;
    const char* kind = nullptr;
    int result = sd_bus_message_read(message, "is", &id, &kind);
    if (result < 0) return result;
    if (kind && std::strcmp(kind, "clicked") == 0) impl.clicked(id);
    // Each kind of event is acknowledged, but only "clicked" has an effect. The reply need not
    // wait for the action, which clicked() puts off.
    return sd_bus_reply_method_return(message, "");
}

// Handles several events in one call and answers with the ids that match no item.
int eventGroup(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& impl = *static_cast<Impl*>(data);
    std::vector<std::int32_t> unknown;
    int result = sd_bus_message_enter_container(message, 'a', "(isvu)");
    // Entering gives 0 at the end of the array, which ends the loop without an error.
    while (result >= 0 && sd_bus_message_enter_container(message, 'r', "isvu") > 0) {
        std::int32_t id = 0;
        const char* kind = nullptr;
        result = sd_bus_message_read(message, "is", &id, &kind);
        // The event's data and time are not used, but must be passed over: a container can be left
        // only once it has been read to its end.
        if (result >= 0) result = sd_bus_message_skip(message, "vu");
        if (result >= 0) result = sd_bus_message_exit_container(message);
        if (result < 0) break;
        if (!impl.item(id)) unknown.push_back(id);
        else if (kind && std::strcmp(kind, "clicked") == 0) impl.clicked(id);
    }
    if (result < 0) return result;
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(message, &reply);
    // The size is in bytes, not in elements: two unknown ids make 8.
    if (result >= 0) result = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int aboutToShow(sd_bus_message* message, void*, sd_bus_error*) {
    // Says that the tray need not read the layout again before it shows the menu.
    return sd_bus_reply_method_return(message, "b", 0);
}

int aboutToShowGroup(sd_bus_message* message, void*, sd_bus_error*) {
    // The two zeros are the lengths of two empty arrays: ids that need an update and ids not
    // found.
    return sd_bus_reply_method_return(message, "aiai", 0, 0);
}

int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 3u);
}

// Serves both text properties of the table: "ltr" for TextDirection, "normal" for the other one,
// Status.
int textProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                 sd_bus_error*) {
    return sd_bus_message_append(reply, "s", std::strcmp(property, "TextDirection") == 0 ? "ltr" : "normal");
}

int themePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The 0 is the array's length: no icon directories.
    return sd_bus_message_append(reply, "as", 0);
}

// Ties the interface's names and signatures to the handlers. The signatures must match what the
// handlers read and append, since sd-bus checks calls and replies against them. Static storage
// keeps the table valid for as long as a slot refers to it.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", themePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", getProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", eventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

} // namespace dbusmenu

std::unique_ptr<DBusMenu> DBusMenu::make(std::shared_ptr<DBusConnection> connection, std::string path,
                                         Provider provider) {
    if (!connection) return nullptr;
    // Made on the heap before it is registered, so the pointer given to sd-bus stays good when
    // ownership moves into the DBusMenu.
    auto impl = std::make_unique<Impl>();
    impl->connection = std::move(connection);
    impl->path = std::move(path);
    impl->provider = std::move(provider);
    if (sd_bus_add_object_vtable(impl->connection->bus(), &impl->slot, impl->path.c_str(), dbusmenu::kInterface, dbusmenu::kVtable,
                                 impl.get()) < 0)
        return nullptr;
    return std::make_unique<DBusMenu>(std::move(impl));
}

DBusMenu::DBusMenu(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
DBusMenu::~DBusMenu() = default;

const std::string& DBusMenu::path() const { return mImpl->path; }

} // namespace tessaly::platform
