/* The wallpaper agent's kit: the value classes the agent and the plug-in speak in, with their
   stored members in declaration order. Loaded at run time by both. */
#include <stddef.h>

typedef void (*AddClass)(void* context, const char* name, const char* const* members);

void tessaly_ipc_kit_register(AddClass add, void* context) {
    static const char* const rawValue[] = {"rawValue", NULL};
    static const char* const box[] = {"box", NULL};
    static const char* const settings[] = {"WallpaperSettingsViewModels", NULL};
    static const char* const request[] = {"destination", "isPreview", NULL};
    static const char* const destination[] = {"size", "scaleFactor", "directDisplayID", NULL};
    static const char* const plain[] = {
        "WallpaperIDXPC", "WallpaperCreationRequestXPC", "WallpaperUpdateRequestXPC",
        "WallpaperSnapshotXPC", "WallpaperContentTypeSetXPC", "WallpaperChoiceIDXPC",
        "WallpaperChoiceIDsXPC", "WallpaperExtensionChoiceRequestXPC",
        "WallpaperChoiceRequestAdditionResultXPC", "WallpaperDebugRequestXPC",
        "WallpaperDebugResponseXPC", "WallpaperMigrationVersionXPC", "AuditTokenXPC", NULL};
    for (const char* const* name = plain; *name; ++name) add(context, *name, rawValue);
    add(context, "WallpaperRemoteContextXPC", box);
    add(context, "WallpaperSettingsViewModelsXPC", settings);
    add(context, "WallpaperCreationRequest", request);
    add(context, "WallpaperDestination", destination);
}
