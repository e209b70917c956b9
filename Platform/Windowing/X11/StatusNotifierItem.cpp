/*
 * Publishes a tray icon as a bus object and keeps its state where the panel can read it. `make`
 * asks for the bus name, exports the object, subscribes to owner changes and then offers the item
 * to the watcher; the answers arrive later in callbacks that hold a plain pointer to the `Impl`.
 * The setters store a value there first and then emit a signal, after which a panel reads the new
 * value through the property getters in `kVtable`. Clicks and registration news are handed to the
 * main loop together with a weak reference to the item, so they are dropped if it has gone by
 * then.
 */
#include "Platform/Windowing/X11/StatusNotifierItem.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/X11/DBusMenu.hpp"

#include <systemd/sd-bus.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaly::platform {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// Used both to export the menu and as the answer to the `Menu` property, so the two agree.
constexpr const char* kMenuPath = "/MenuBar";

// The bus's answer to asking for or giving up a name, or for a match: nothing waits for it, and
// one that refuses leaves the connection open (sd-bus's own default closes it).
int ignoreAnswer(sd_bus_message*, void*, sd_bus_error*) { return 0; }

} // namespace

// The bus callbacks get this struct's address as their data. It therefore sits behind a
// unique_ptr, which can be moved without moving the struct, and must outlive the slots it holds.
struct StatusNotifierItem::Impl {
    std::shared_ptr<DBusConnection> connection;
    std::string serviceName;
    std::string title;
    std::string toolTip;
    std::string iconName;
    std::string iconThemeFolder;
    std::unique_ptr<DBusMenu> menu;
    bool visible = true;
    // True once the watcher has answered without an error; cleared when the watcher's bus name
    // changes hands.
    bool registered = false;
    Handlers handlers;
    // The icon as the protocol wants it: straight ARGB, each pixel's bytes A, R, G, B.
    int iconWidth = 0;
    int iconHeight = 0;
    // Holds iconWidth * iconHeight * 4 bytes, or nothing until a picture is set; `IconPixmap` is
    // then an empty array.
    std::vector<std::uint8_t> iconBytes;
    // A slot owns its registration: dropping the reference takes the object, the match or the
    // pending call off the bus, and its callback no longer runs.
    sd_bus_slot* objectSlot = nullptr;
    sd_bus_slot* watcherSlot = nullptr;
    // Set while a registration call waits for its answer, which is how `isAskingWatcher` knows.
    sd_bus_slot* registerSlot = nullptr;
    // Weak because the item owns this struct; a strong reference would keep both alive for good.
    std::weak_ptr<StatusNotifierItem> owner;

    // The slots go before the name is given up, so no callback can reach a struct that is being
    // taken apart. The name is empty when `make` failed before asking for it, and then there is
    // nothing to release.
    ~Impl() {
        menu.reset();
        sd_bus_slot_unref(registerSlot);
        sd_bus_slot_unref(watcherSlot);
        sd_bus_slot_unref(objectSlot);
        if (connection && !serviceName.empty()) {
            sd_bus_release_name_async(connection->bus(), nullptr, serviceName.c_str(), ignoreAnswer, nullptr);
            connection->processSoon();
        }
    }

    // `NewStatus` carries the new status as its argument, so `visible` must be set before this is
    // called. The other signals carry nothing and leave the panel to read the property again.
    void emit(const char* signal) {
        if (std::strcmp(signal, "NewStatus") == 0)
            sd_bus_emit_signal(connection->bus(), kPath, kInterface, signal, "s", visible ? "Active" : "Passive");
        else
            sd_bus_emit_signal(connection->bus(), kPath, kInterface, signal, "");
        connection->processSoon();
    }

    // Writes an array of zero or one pictures, each as width, height and bytes: a 22 by 22 icon
    // gives 22, 22 and 1936 bytes. The first negative sd-bus result ends the work and is passed
    // on.
    int appendPixmaps(sd_bus_message* reply) const {
        int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
        if (result < 0) return result;
        if (!iconBytes.empty()) {
            result = sd_bus_message_open_container(reply, 'r', "iiay");
            if (result >= 0) result = sd_bus_message_append(reply, "ii", iconWidth, iconHeight);
            if (result >= 0) result = sd_bus_message_append_array(reply, 'y', iconBytes.data(), iconBytes.size());
            if (result >= 0) result = sd_bus_message_close_container(reply);
            if (result < 0) return result;
        }
        return sd_bus_message_close_container(reply);
    }
};

namespace {

using Impl = StatusNotifierItem::Impl;

// Serves six properties. Their entries in `kVtable` have offset 0, so `data` is the `Impl` itself
// and the property is told by its name; a name not listed here would read as an empty text.
int textProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
                 sd_bus_error*) {
    const auto& impl = *static_cast<const Impl*>(data);
    std::string value;
    if (std::strcmp(property, "Category") == 0) value = "ApplicationStatus";
    else if (std::strcmp(property, "Id") == 0) value = "tessaly";
    else if (std::strcmp(property, "Title") == 0) value = impl.title;
    else if (std::strcmp(property, "Status") == 0) value = impl.visible ? "Active" : "Passive";
    else if (std::strcmp(property, "IconName") == 0) value = impl.iconName;
    else if (std::strcmp(property, "IconThemePath") == 0) value = impl.iconThemeFolder;
    return sd_bus_message_append(reply, "s", value.c_str());
}

int boolProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The item is no menu of its own: a click activates it, a menu request asks for ours.
    return sd_bus_message_append(reply, "b", 0);
}

// An object path cannot be an empty string, so an item without a menu answers with a placeholder
// path.
int menuProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                 sd_bus_error*) {
    return sd_bus_message_append(reply, "o", static_cast<const Impl*>(data)->menu ? kMenuPath : "/NO_DBUSMENU");
}

int pixmapProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                   sd_bus_error*) {
    return static_cast<const Impl*>(data)->appendPixmaps(reply);
}

// The structure holds an icon name, pictures, a title and a text. The first two are sent empty;
// each step runs only if the ones before it succeeded, so the first error is the one returned.
int toolTipProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error*) {
    const auto& impl = *static_cast<const Impl*>(data);
    int result = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (result >= 0) result = sd_bus_message_append(reply, "s", "");
    // The signature demands the array even with no picture in it, so it is opened and closed at
    // once.
    if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    if (result >= 0) result = sd_bus_message_close_container(reply);
    if (result >= 0) result = sd_bus_message_append(reply, "ss", impl.title.c_str(), impl.toolTip.c_str());
    if (result >= 0) result = sd_bus_message_close_container(reply);
    return result;
}

// Activate, SecondaryActivate and ContextMenu, each with the click's position.
int clicked(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& impl = *static_cast<Impl*>(data);
    std::int32_t x = 0, y = 0;
    const int result = sd_bus_message_read(message, "ii", &x, &y);
    // A negative result makes sd-bus answer the caller with an error.
    if (result < 0) return result;
    // The three methods share this callback, so the member's name picks the handler. It is copied,
    // and the queued task does not depend on the `Impl` still being there.
    const std::string member = sd_bus_message_get_member(message);
    std::function<void(int, int)> handler;
    if (member == "Activate") handler = impl.handlers.onActivate;
    else if (member == "SecondaryActivate") handler = impl.handlers.onSecondaryActivate;
    else if (member == "ContextMenu") handler = impl.handlers.onContextMenu;
    // The handler runs at the loop's next turn, outside the bus's dispatch: it may open a menu
    // that runs the loop until it closes.
    if (handler)
        impl.connection->loop().async([owner = impl.owner, handler, x, y] {
            if (owner.lock()) handler(x, y);
        });
    // The reply does not wait for the handler, so the panel is not held up while a menu is open.
    return sd_bus_reply_method_return(message, "");
}

// Takes the call and ignores its arguments, so a panel that forwards the wheel gets an empty reply
// rather than an unknown-method error.
int scrolled(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "");
}

// sd-bus keeps a pointer to this table instead of copying it, hence its static lifetime. Offset 0
// hands the getters the `Impl` given in `make`. Properties marked CONST keep their value for the
// object's life; those that a setter changes must stay unmarked, or clients may cache them.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", textProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", textProperty, 0, 0),
    SD_BUS_PROPERTY("Status", "s", textProperty, 0, 0),
    SD_BUS_PROPERTY("IconName", "s", textProperty, 0, 0),
    SD_BUS_PROPERTY("IconThemePath", "s", textProperty, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", pixmapProperty, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", toolTipProperty, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", boolProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", clicked, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", clicked, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", clicked, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", scrolled, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The queued task has its own copy of the handler, so it can run after the `Impl` is gone, and
// then does nothing.
void tellRegistration(const Impl& impl) {
    // Told at the loop's next turn, outside the bus's dispatch.
    if (impl.handlers.onRegistrationChange)
        impl.connection->loop().async([owner = impl.owner, told = impl.handlers.onRegistrationChange] {
            if (owner.lock()) told();
        });
}

int registered(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto& impl = *static_cast<Impl*>(data);
    // An error reply counts as a refusal, including the one the bus itself sends when no watcher
    // is running.
    impl.registered = !sd_bus_message_is_method_error(reply, nullptr);
    // Dropped before the news goes out, so a handler that looks at `isAskingWatcher` sees the
    // question settled. sd-bus holds its own reference to the slot while the callback runs.
    impl.registerSlot = sd_bus_slot_unref(impl.registerSlot);
    tellRegistration(impl);
    return 1;
}

// The message names a bus name, its owner before and its owner after, an empty owner meaning none.
// The match lets through the changes of all names, so others are sorted out here. Returning 0
// leaves the message to further handlers.
int watcherChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
    auto& impl = *static_cast<Impl*>(data);
    if (!name || std::strcmp(name, kWatcher) != 0) return 0;
    const bool was = impl.registered;
    // Cleared even when a new watcher takes over, since that one does not know the item until it
    // is offered again.
    impl.registered = false;
    if (after && *after) {
        // The handler hears nothing yet in this case; the new watcher's answer will tell it. When
        // the watcher left for good, the news goes out at once, but not if it had not taken the
        // item anyway.
        if (auto owner = impl.owner.lock()) owner->registerWithWatcher();
    } else if (was) {
        tellRegistration(impl);
    }
    return 0;
}

} // namespace

// Process 4242 and number 1 give the name "org.kde.StatusNotifierItem-4242-1", so `number` must
// differ between items of one process. On a failure the `Impl` is destroyed on return and undoes
// what was done so far.
std::shared_ptr<StatusNotifierItem> StatusNotifierItem::make(std::shared_ptr<DBusConnection> connection,
                                                             int number, std::string title, Handlers handlers) {
    if (!connection) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->connection = connection;
    impl->title = std::move(title);
    impl->handlers = std::move(handlers);
    sd_bus* bus = connection->bus();
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(number);
    // Nothing waits for the bus: the name is taken before the watcher hears of it, since the bus
    // handles our messages in order. Refused, the item is not shown (the name carries our process
    // and a number of ours, so no one else asks for it).
    if (sd_bus_request_name_async(bus, nullptr, name.c_str(), 0, ignoreAnswer, nullptr) < 0) return nullptr;
    // Stored after the request went through, so the destructor gives up just a name that was asked
    // for.
    impl->serviceName = name;
    // Made before the object is exported, because the `Menu` property is declared constant and
    // must have its final value at the first read.
    if (impl->handlers.menu) impl->menu = DBusMenu::make(connection, kMenuPath, impl->handlers.menu);
    if (sd_bus_add_object_vtable(bus, &impl->objectSlot, kPath, kInterface, kVtable, impl.get()) < 0) return nullptr;
    sd_bus_match_signal_async(bus, &impl->watcherSlot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameOwnerChanged", watcherChanged, ignoreAnswer, impl.get());
    auto item = std::make_shared<StatusNotifierItem>(std::move(impl));
    // The weak reference can be set once the shared pointer exists, and must be set before
    // registration, whose callbacks copy it into their tasks.
    item->mImpl->owner = item;
    item->registerWithWatcher();
    return item;
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

StatusNotifierItem::~StatusNotifierItem() = default;

const std::string& StatusNotifierItem::serviceName() const { return mImpl->serviceName; }

bool StatusNotifierItem::isRegistered() const { return mImpl->registered; }

bool StatusNotifierItem::isAskingWatcher() const { return mImpl->registerSlot != nullptr; }

// Dropping the old slot cancels a call still waiting for its answer, so a late reply to an earlier
// offer cannot overwrite the state of this one.
void StatusNotifierItem::registerWithWatcher() {
    auto& impl = *mImpl;
    impl.registerSlot = sd_bus_slot_unref(impl.registerSlot);
    sd_bus_call_method_async(impl.connection->bus(), &impl.registerSlot, kWatcher, "/StatusNotifierWatcher",
                             kWatcher, "RegisterStatusNotifierItem", registered, &impl, "s",
                             impl.serviceName.c_str());
    impl.connection->processSoon();
}

// The protocol wants straight alpha, so premultiplied pixels are converted first: alpha 128 with
// red 64 becomes a red of about 128. An opaque red pixel is stored as FF FF 00 00. There is no
// comparison with the old picture, so each call announces a new icon.
void StatusNotifierItem::setIcon(const Bitmap& icon) {
    auto& impl = *mImpl;
    impl.iconWidth = icon.width();
    impl.iconHeight = icon.height();
    impl.iconBytes.clear();
    // The first factor is widened so that the product is computed in size_t and not in int.
    impl.iconBytes.reserve(std::size_t(icon.width()) * icon.height() * 4);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            Rgba8 pixel = icon.pixel(x, y);
            if (icon.alphaMode() == AlphaMode::premultiplied) pixel = unpremultiplied(pixel);
            impl.iconBytes.insert(impl.iconBytes.end(), {pixel.a, pixel.r, pixel.g, pixel.b});
        }
    impl.emit("NewIcon");
}

Bitmap StatusNotifierItem::panelTemplate(const Bitmap& image) {
    const int width = image.width(), height = image.height();
    // The edge is as wide as the glyph's strokes allow: a pixel at 18 points, two from 36.
    const int reach = std::max(1, std::min(width, height) / 24);
    Bitmap icon(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int glyph = image.pixel(x, y).a;
            int edge = 0;
            // Finds the strongest alpha in the square around the pixel, which widens the glyph by
            // `reach` on each side. Neighbours outside the image are skipped and so count as
            // transparent.
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height) edge = std::max<int>(edge, image.pixel(nx, ny).a);
                }
            // The light glyph over the dark edge (premultiplied): 240 grey inside, 40 at the rim.
            const int a = glyph + edge * (255 - glyph) / 255;
            // With an edge of 255, a glyph alpha of 255 gives level 240, 0 gives 40, and 128 gives
            // (30720 + 5080) / 255 = 140, all at alpha 255. As the edge is at most 255, the alpha
            // cannot exceed 255 either and fits its byte.
            const int level = (240 * glyph + 40 * edge * (255 - glyph) / 255) / 255;
            icon.setPixel(x, y, {std::uint8_t(level), std::uint8_t(level), std::uint8_t(level), std::uint8_t(a)});
        }
    return icon;
}

// Name and folder are stored together before the one signal, so a panel that reads them afterwards
// gets a matching pair. Setting the same pair again sends nothing.
void StatusNotifierItem::setIconName(const std::string& name, const std::string& themeFolder) {
    auto& impl = *mImpl;
    if (impl.iconName == name && impl.iconThemeFolder == themeFolder) return;
    impl.iconName = name;
    impl.iconThemeFolder = themeFolder;
    impl.emit("NewIcon");
}

void StatusNotifierItem::setToolTip(const std::string& text) {
    if (mImpl->toolTip == text) return;
    mImpl->toolTip = text;
    mImpl->emit("NewToolTip");
}

// A hidden item stays exported and registered; just its status changes.
void StatusNotifierItem::setVisible(bool visible) {
    if (mImpl->visible == visible) return;
    mImpl->visible = visible;
    mImpl->emit("NewStatus");
}

} // namespace tessaly::platform
