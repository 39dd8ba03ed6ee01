# tovrin_add_qml_module(TARGET URI uri FOLDER folder [PLUGIN_TARGET plugin])
#
# Makes the QML files under FOLDER, and the other files beside them (images), the QML module URI
# 1.0 on TARGET. qmlcachegen compiles the views into TARGET, so no engine compiles them at run
# time, and the view models that QML_ELEMENT marks in TARGET's headers are registered by the
# build. A QML file that starts with `pragma Singleton` is a singleton of the module.
#
# The files sit in the resources without FOLDER in their paths, beside the module's qmldir, under
# qrc:/qt-project.org/imports, which is in Qt 6.4's default import path: every engine finds
# `import <URI>` without being told where, and a view finds its images by a URL relative to it.
#
# With PLUGIN_TARGET, the module gets a static plugin of that name: an executable that links it
# has the module's types registered, with no call of its own. Without, the module is only for
# loading its files by URL.
function(tovrin_add_qml_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "URI;FOLDER;PLUGIN_TARGET" "")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${arg_FOLDER}/*)
  set(views "")
  set(resources "")
  foreach(file IN LISTS files)
    string(REGEX REPLACE "^${arg_FOLDER}/" "" alias "${file}")
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS "${alias}")
    if(file MATCHES "\\.qml$")
      list(APPEND views ${file})
      file(STRINGS ${file} singleton REGEX "^pragma Singleton")
      if(singleton)
        set_source_files_properties(${file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
      endif()
    else()
      list(APPEND resources ${file})
    endif()
  endforeach()

  if(arg_PLUGIN_TARGET)
    set(plugin PLUGIN_TARGET ${arg_PLUGIN_TARGET})
  else()
    set(plugin NO_PLUGIN)
  endif()
  # The build tree mirrors the import path, for the tools that resolve the modules' imports.
  set(QT_QML_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml)
  qt_add_qml_module(${target}
    URI ${arg_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt-project.org/imports
    IMPORT_PATH ${QT_QML_OUTPUT_DIRECTORY}
    ${plugin}
    QML_FILES ${views}
    RESOURCES ${resources})

  # The generated registration includes each marked header by its bare name: it alone looks in
  # the folders of the target's sources, where the headers are.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/.*\\.cpp$")
  list(TRANSFORM sources REPLACE "/[^/]*$" "")
  list(REMOVE_DUPLICATES sources)
  string(TOLOWER ${target} registration)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${registration}_qmltyperegistrations.cpp
    PROPERTIES INCLUDE_DIRECTORIES "${sources}")
endfunction()
