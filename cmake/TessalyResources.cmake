# The application's resource folder. A program finds it at <folder of the executable>/../share/tessaly,
# which holds in the build tree (build/TessalyApp/tessaly -> build/share/tessaly) and under an
# install prefix (bin/tessaly -> share/tessaly) alike.
#
# The target TessalyResources fills it: it copies the committed files of Resources/ and depends on
# every generator that writes there. A generator is added with
#
#   tessaly_generated_resources(NAME scene-textures TOOL tessaly-make-textures
#                               OUTPUTS Scenes/zen-garden/sand.png ... ARGS ...)
#
# which runs the tools/ program TOOL with ARGS followed by the resource folder, and declares the
# listed OUTPUTS (relative to the resource folder) so they are made again only when the tool changes.
# AFTER names generators (by their NAME, declared earlier in the same folder) whose outputs the tool
# reads: it runs after them and again whenever they change.
set(TESSALY_RESOURCES_DIR ${PROJECT_BINARY_DIR}/share/tessaly)

file(GLOB_RECURSE tessaly_committed_resources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/Resources/*)
set(tessaly_copied_resources)
foreach(source ${tessaly_committed_resources})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/Resources ${source})
    if(relative STREQUAL "README.md")
        continue()
    endif()
    set(destination ${TESSALY_RESOURCES_DIR}/${relative})
    add_custom_command(OUTPUT ${destination}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${destination}
        DEPENDS ${source} VERBATIM)
    list(APPEND tessaly_copied_resources ${destination})
endforeach()
add_custom_target(TessalyResources ALL DEPENDS ${tessaly_copied_resources})

function(tessaly_generated_resources)
    cmake_parse_arguments(ARG "" "NAME;TOOL" "OUTPUTS;ARGS;AFTER" ${ARGN})
    set(outputs)
    foreach(output ${ARG_OUTPUTS})
        list(APPEND outputs ${TESSALY_RESOURCES_DIR}/${output})
    endforeach()
    set_property(GLOBAL PROPERTY TESSALY_RESOURCES_OUTPUTS_${ARG_NAME} ${outputs})
    set(inputs)
    foreach(before ${ARG_AFTER})
        get_property(made GLOBAL PROPERTY TESSALY_RESOURCES_OUTPUTS_${before})
        if(NOT made)
            message(FATAL_ERROR "tessaly_generated_resources(${ARG_NAME}): no generator ${before} before it")
        endif()
        list(APPEND inputs ${made})
    endforeach()
    add_custom_command(OUTPUT ${outputs}
        COMMAND ${ARG_TOOL} ${ARG_ARGS} ${TESSALY_RESOURCES_DIR}
        DEPENDS ${ARG_TOOL} ${inputs} VERBATIM
        COMMENT "Making resources: ${ARG_NAME}")
    add_custom_target(TessalyResources-${ARG_NAME} DEPENDS ${outputs})
    add_dependencies(TessalyResources TessalyResources-${ARG_NAME})
endfunction()

# The build's information file. The packaging sets the update feed (an https address), the feed's
# Ed25519 public key (32 bytes in Base64) and the usage-report receiver; a development build
# leaves them empty, so it neither updates nor reports.
set(TESSALY_UPDATE_FEED "" CACHE STRING "The https address of the update feed")
set(TESSALY_UPDATE_PUBLIC_KEY "" CACHE STRING "The update feed's Ed25519 public key, Base64")
set(TESSALY_USAGE_REPORT_URL "" CACHE STRING "The https address that receives usage reports")
# The product's pages (the Info page's buttons, What's New…): each left out where empty, and
# What's New… then shows the release notes shipped in the AppStream metadata.
set(TESSALY_WEBSITE_URL "" CACHE STRING "The product website's address")
set(TESSALY_SUPPORT_URL "" CACHE STRING "The support page's address")
set(TESSALY_PRIVACY_URL "" CACHE STRING "The privacy policy's address")
set(TESSALY_CHANGELOG_URL "" CACHE STRING "The changelog's address")
configure_file(${CMAKE_CURRENT_LIST_DIR}/info.json.in ${TESSALY_RESOURCES_DIR}/info.json @ONLY)
