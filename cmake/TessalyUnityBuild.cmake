# Unity-build exceptions, applied after every target exists. In a unity build the sources of a
# batch share one translation unit, so two files of a target that each define the same file-local
# name (in an anonymous namespace or static) cannot share a batch. Such a file is listed here and
# compiled on its own; a target where many files do so builds without batches. Renaming the
# clashing helper (or moving a shared one into a header) lets its file leave the list.

# Targets compiled file by file.
set(tessaly_unity_off_targets
    # The effects share small math helpers and constants by name (a small library).
    TessalyEngineWeather)

# <target>:<source relative to the repository root> compiled outside the batches.
set(tessaly_unity_separate_sources
    # Test fixtures and default-store helpers of the same name.
    AppSoundTests:tests/TessalyApp/Sound/SoundCenterTests.cpp
    AppSoundTests:tests/TessalyApp/Sound/SoundEngineTests.cpp
    AppSettingsModelsTests:tests/TessalyApp/SettingsModels/SoundSettingsTests.cpp
    AppLockScreenTests:tests/TessalyApp/LockScreen/LockScreenExchangeWriterTests.cpp
    # The loopback HTTP server's header must come before Xlib's macros (Success, Status).
    X11DesktopTests:tests/X11Desktop/LockScreenSaverTests.cpp
    PlatformGraphicsTests:tests/Platform/Graphics/ImageCodecTests.cpp
    PlatformUITests:tests/Platform/UI/SampleWindowTests.cpp
    EngineScenesTests:tests/TessalyEngine/Scenes/LeafWindTests.cpp
    EngineScenesTests:tests/TessalyEngine/Scenes/ZenGardenTests.cpp
    # Shared constants and time helpers defined in more than one file.
    TessalyEngineSky:TessalyEngine/Sky/SkyPalette.cpp
    TessalyEngineSky:TessalyEngine/Sky/SkyRaster.cpp
    TessalyEngineSky:TessalyEngine/Sky/Solar.cpp
    EngineSkyTests:tests/TessalyEngine/Sky/SkyRasterTests.cpp
    EngineSkyTests:tests/TessalyEngine/Sky/SolarTests.cpp
    EngineSkyTests:tests/TessalyEngine/Sky/SkyViewTests.cpp
    EngineWeatherTests:tests/TessalyEngine/Effects/SnowballsTests.cpp
    EngineWeatherTests:tests/TessalyEngine/Effects/SnowmanTests.cpp
    # Scenes and renderers that each keep a frame record, shader source or constant under the
    # same file-local name.
    TessalyEngineScenes:TessalyEngine/Scenes/Leaves/LeafWindRenderer.cpp
    TessalyEngineScenes:TessalyEngine/Scenes/Leaves/LeafWindScene.cpp
    TessalyEngineScenes:TessalyEngine/Scenes/Picture/FoggedGlassRenderer.cpp
    TessalyEngineScenes:TessalyEngine/Scenes/Picture/FoggedGlassScene.cpp
    TessalyEngineScenes:TessalyEngine/Scenes/Picture/RainPuddleRenderer.cpp
    TessalyEngineScenes:TessalyEngine/Scenes/Space/CosmosScene.cpp
    TessalyEngineScenes:TessalyEngine/Scenes/Space/CosmosRenderer.cpp
    TessalyEngineScenes:TessalyEngine/Scenes/Picture/LiquifyRenderer.cpp
    # A test-local Log type beside another file's using-declarations.
    PlatformFoundationTests:tests/Platform/Foundation/MainLoopTests.cpp
    # The Wayland server's files beside Xlib's macros and the X11 server's file-local helpers.
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandInput.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandSurfaces.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandWindowServer.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandSession.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandClipboard.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandWindowList.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/CompositorWindowList.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/SwayWindowList.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/HyprlandWindowList.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/UnixStream.cpp
    # A second sway-suite file beside the first one's helpers and its skip macro.
    WaylandDesktopTests:tests/WaylandDesktop/SnowOnNativeWindowsTests.cpp
    # The GNOME session's file: Xlib's macros beside the sway suite's headers.
    WaylandDesktopTests:tests/WaylandDesktop/GnomeMutterTests.cpp
    # Xlib's internal header (the connection's output buffer) and its min, max and Data macros.
    TessalyPlatformWindowing:Platform/Windowing/X11/X11Connection.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandCursors.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandMenus.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandPrimarySelection.cpp
    TessalyPlatformWindowing:Platform/Windowing/Wayland/WaylandScale.cpp
    # The view layer's key names beside Xlib's macros of the same names (the view headers come first).
    X11DesktopTests:tests/X11Desktop/ClipboardTests.cpp
    X11DesktopTests:tests/X11Desktop/PointerShapeTests.cpp
    # The loopback HTTP server's header before Xlib's macros (None, Success) that clash with it.
    X11DesktopTests:tests/X11Desktop/RandomJourneyTests.cpp
    X11DesktopTests:tests/X11Desktop/QuitDuringLoadingTests.cpp
    X11DesktopTests:tests/X11Desktop/TextInEveryScriptTests.cpp
    X11DesktopTests:tests/X11Desktop/HangingShareTests.cpp
    # Xlib's macros (None, Status) beside the Now page's view headers.
    AppNowTests:tests/TessalyApp/Now/DesktopPictureX11Tests.cpp)

function(tessaly_apply_unity_exceptions)
    foreach(target ${tessaly_unity_off_targets})
        if(TARGET ${target})
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        endif()
    endforeach()
    foreach(entry ${tessaly_unity_separate_sources})
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 target)
        list(GET parts 1 source)
        if(TARGET ${target} AND EXISTS ${PROJECT_SOURCE_DIR}/${source})
            set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()
