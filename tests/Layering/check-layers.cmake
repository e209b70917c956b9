# Keeps the application's layers as its folders show them (run with -DSOURCE_DIR=<checkout>):
#   - only the delegate's own files and main.cpp include the application delegate (the
#     documentation modes are handed what they need of it by main.cpp);
#   - only the delegate's files, main.cpp and the documentation modes include the settings
#     window's folder, so no page reaches up into the window that hosts it;
#   - the settings models include, of the application, only their own folder, L.hpp and
#     AppResources.hpp: no page, subsystem (such as Sound/), window or delegate.
# Each include that breaks a rule is named with its file; any one fails the check.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check-layers: pass -DSOURCE_DIR=<checkout>")
endif()
set(app "${SOURCE_DIR}/TessalyApp")
if(NOT IS_DIRECTORY "${app}/SettingsModels" OR NOT IS_DIRECTORY "${app}/SettingsWindow")
    message(FATAL_ERROR "check-layers: no TessalyApp/SettingsModels or TessalyApp/SettingsWindow under ${SOURCE_DIR}")
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${app}/*.hpp" "${app}/*.cpp" "${app}/*.hpp.in")
set(faults)
set(checked 0)
foreach(source IN LISTS sources)
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
        math(EXPR checked "${checked} + 1")
        set(delegate FALSE)
        if(source MATCHES "^TessalyApp/(AppDelegate[A-Za-z]*\\.(hpp|cpp)|main\\.cpp)$")
            set(delegate TRUE)
        endif()
        if(header STREQUAL "TessalyApp/AppDelegate.hpp" AND NOT delegate)
            list(APPEND faults "${source} includes the application delegate")
        endif()
        if(header MATCHES "^TessalyApp/SettingsWindow/" AND NOT delegate
           AND NOT source MATCHES "^TessalyApp/(SettingsWindow|Snapshots)/")
            list(APPEND faults "${source} includes the settings window's ${header}")
        endif()
        if(source MATCHES "^TessalyApp/SettingsModels/" AND header MATCHES "^TessalyApp/"
           AND NOT header MATCHES "^TessalyApp/(SettingsModels/|L\\.hpp$|AppResources\\.hpp$)")
            list(APPEND faults "${source} (a settings model) includes ${header}")
        endif()
    endforeach()
endforeach()

# A check that reads nothing proves nothing: the application has hundreds of includes.
if(checked LESS 100)
    message(FATAL_ERROR "check-layers: read only ${checked} includes under ${app}")
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The application's layers are crossed:\n  ${text}")
endif()
message(STATUS "check-layers: ${checked} includes keep the layers")
