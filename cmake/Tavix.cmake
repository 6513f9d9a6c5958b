# Shared build helpers.

# Version constants for every target.
add_library(tavix_version INTERFACE)
target_compile_definitions(tavix_version INTERFACE
  TAVIX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  TAVIX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  TAVIX_VERSION_BUILD=${PROJECT_VERSION_PATCH}
  TAVIX_VERSION_REVISION=${PROJECT_VERSION_TWEAK}
  TAVIX_VERSION_TEXT="${PROJECT_VERSION}")

# tavix_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                [ENV <VAR=value...>] [TIMEOUT <seconds>])
# tavix_add_test(<name> COMMAND <command...> [LABELS ...] [ENV ...] [TIMEOUT ...])
# One GoogleTest binary (or, with COMMAND, a test run by another program), registered with
# CTest under <name>. Tests run with their own XDG folders below the build tree
# (testhome/<name>) so they never touch the user's files, and with window-bus names of their own
# (TAVIX_BUS_SCOPE), so they never reach a console the user has open or another test's windows.
# Build trees side by side on one machine (worktrees) must not meet on the bus either.
string(MD5 _tavix_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tavix_tree_hash}" 0 8 TAVIX_TREE_TAG)

function(tavix_add_test name)
  cmake_parse_arguments(T "REAL_TIME" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;COMMAND" ${ARGN})
  if(NOT T_COMMAND)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(T_COMMAND ${name})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_REAL_TIME)
    list(APPEND T_LABELS real_time)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set(env
    "HOME=${home}"
    "XDG_CONFIG_HOME=${home}/config"
    "XDG_DATA_HOME=${home}/data"
    "XDG_RUNTIME_DIR=${home}/run"
    "TMPDIR=${home}/tmp"
    "TAVIX_PROGRAM_DIR=${TAVIX_PROGRAM_DIR}"
    "TAVIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "TAVIX_BUS_SCOPE=${name}-${TAVIX_TREE_TAG}"
    ${TAVIX_SANITIZER_ENV}
    ${T_ENV})
  if("gui" IN_LIST T_LABELS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
  # Tests on the X server share its focus, pointer and global key grabs with the e2e runs.
  if("x11" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK e2e)
  endif()
  # A test that records or plays in real time runs alone (label real_time): a machine busy
  # with other tests would bend the timing it checks.
  if(T_REAL_TIME)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  # The folders must exist before the test starts; the runtime folder must be private.
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/tmp)
  file(MAKE_DIRECTORY ${home}/run)
  file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# tavix_add_tests_from_glob(<prefix> LIBS <targets...> [LABELS <labels...>])
# Every <name>_test.cpp of the current folder becomes the test binary <prefix>_<name>, so
# several people can add tests to one folder without editing this file.
function(tavix_add_tests_from_glob prefix)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(file ${files})
    get_filename_component(name ${file} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    tavix_add_test(${prefix}_${name} SOURCES ${file} LIBS ${T_LIBS} LABELS ${T_LABELS})
  endforeach()
endfunction()

# tavix_add_subfolders(): adds every sub-folder of the current folder that has a
# CMakeLists.txt, in name order, so a new unit needs no edit here.
function(tavix_add_subfolders)
  file(GLOB folders LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT folders)
  foreach(folder ${folders})
    if(IS_DIRECTORY ${folder} AND EXISTS ${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# tavix_add_folder_library(<target>): a static library of every .cpp of the current folder,
# so several people can add files without editing this. A library that other programs link
# keeps its headers in include/<prefix>/ and is included as "<prefix>/Name.h"; a program's
# own library keeps them beside its sources, included by name.
function(tavix_add_folder_library target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  else()
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# tavix_add_program_resources(<Program> TARGET <library> NAMES <header>
#                             PICTURES <names...> [PROGRAM_IMAGES <names...>]
#                             [PROGRAM_UIRES <file names...>])
# Called from resources/<Program>/: the library <library> holds that folder's layouts, value
# tables and UI definition below ":/<Program>", and the pictures that pictures/draw_pictures.cpp
# draws at build time (one <name>.png each) below ":/<Program>/image". PROGRAM_IMAGES are also
# copied to <program folder>/images/, for pictures a program reads from there; PROGRAM_UIRES
# (file names with their suffix) are copied only to <program folder>/uires/image/, not into ":/". <header> is the
# generated table of the layouts' named elements (R::name, R::id). render-layouts links every
# program's resources.
function(tavix_add_program_resources program)
  cmake_parse_arguments(R "" "TARGET;NAMES" "PICTURES;PROGRAM_IMAGES;PROGRAM_UIRES" ${ARGN})
  set(drawer ${program}_draw_pictures)
  add_executable(${drawer} pictures/draw_pictures.cpp)
  target_link_libraries(${drawer} PRIVATE tavix_picture_kit)
  set_target_properties(${drawer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

  set(picture_dir ${CMAKE_CURRENT_BINARY_DIR}/image)
  set(pictures)
  foreach(name ${R_PICTURES})
    list(APPEND pictures ${picture_dir}/${name}.png)
  endforeach()
  # PROGRAM_UIRES: files the program opens by path below <program folder>/uires/image/.
  set(uires_drawn)
  foreach(file ${R_PROGRAM_UIRES})
    list(APPEND uires_drawn ${picture_dir}/${file})
  endforeach()
  add_custom_command(OUTPUT ${pictures} ${uires_drawn}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${TAVIX_SANITIZER_ENV}
            $<TARGET_FILE:${drawer}> ${picture_dir}
    DEPENDS ${drawer}
    COMMENT "Drawing the pictures of ${program}")

  set(copies)
  foreach(name ${R_PROGRAM_IMAGES})
    set(copy ${TAVIX_PROGRAM_DIR}/images/${name}.png)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${picture_dir}/${name}.png ${copy}
      DEPENDS ${picture_dir}/${name}.png)
    list(APPEND copies ${copy})
  endforeach()
  foreach(file ${R_PROGRAM_UIRES})
    set(copy ${TAVIX_PROGRAM_DIR}/uires/image/${file})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${picture_dir}/${file} ${copy}
      DEPENDS ${picture_dir}/${file})
    list(APPEND copies ${copy})
  endforeach()

  file(GLOB_RECURSE texts CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/uires.xml
    ${CMAKE_CURRENT_SOURCE_DIR}/uidef/*.xml
    ${CMAKE_CURRENT_SOURCE_DIR}/values/*.xml
    ${CMAKE_CURRENT_SOURCE_DIR}/layout/*.xml)

  # A static library needs one source of its own; the resources are objects Qt adds.
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${program}_resources.cpp)
  file(WRITE ${anchor} "// The resources of ${program} are the Qt resource objects of this library.\n")
  add_library(${R_TARGET} STATIC ${anchor})
  target_link_libraries(${R_TARGET} PUBLIC Qt6::Core tavix_ui)
  if(copies)
    add_custom_target(${program}_program_images ALL DEPENDS ${copies})
    add_dependencies(${R_TARGET} ${program}_program_images)
  endif()
  qt_add_resources(${R_TARGET} ${program}_texts PREFIX /${program} FILES ${texts})
  qt_add_resources(${R_TARGET} ${program}_pictures PREFIX /${program}/image
    BASE ${picture_dir} FILES ${pictures})

  file(GLOB layouts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/layout/*.xml)
  list(SORT layouts)
  tavix_add_name_table(${R_TARGET} ${CMAKE_CURRENT_BINARY_DIR}/names/${R_NAMES} ${layouts})
  set_property(GLOBAL APPEND PROPERTY TAVIX_PROGRAM_RESOURCES ${R_TARGET})
endfunction()
