# The module that web content processes load to report their process id (see
# ProcessExtension/WebProcessExtension.cpp). It is built apart from TessalyPlatformWeb, whose
# glob would otherwise take its source in, and lives alone in its folder because the engine
# loads every module it finds there.
pkg_check_modules(WPE_EXTENSION REQUIRED IMPORTED_TARGET wpe-web-extension-1.1)

get_target_property(tessalyWebSources TessalyPlatformWeb SOURCES)
list(FILTER tessalyWebSources EXCLUDE REGEX "/Web/ProcessExtension/")
set_target_properties(TessalyPlatformWeb PROPERTIES SOURCES "${tessalyWebSources}")

add_library(TessalyWebProcessExtension MODULE Web/ProcessExtension/WebProcessExtension.cpp)
target_link_libraries(TessalyWebProcessExtension PRIVATE PkgConfig::WPE_EXTENSION)
set_target_properties(TessalyWebProcessExtension PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/Web/ProcessExtension)
add_dependencies(TessalyPlatformWeb TessalyWebProcessExtension)
target_compile_definitions(TessalyPlatformWeb PRIVATE
    TESSALY_WEB_EXTENSION_DIR="$<TARGET_FILE_DIR:TessalyWebProcessExtension>")

# The content process is the engine's own program, built without the sanitizer runtime, so the
# module it loads must not need that runtime either.
if(TESSALY_SANITIZE)
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
        get_target_property(options TessalyWebProcessExtension ${property})
        if(options)
            list(FILTER options EXCLUDE REGEX "sanitize")
            set_target_properties(TessalyWebProcessExtension PROPERTIES ${property} "${options}")
        endif()
    endforeach()
endif()
