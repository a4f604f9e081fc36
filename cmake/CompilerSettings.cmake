# One INTERFACE target carries every compiler setting the project's own code uses.
add_library(pp_settings INTERFACE)

target_compile_features(pp_settings INTERFACE cxx_std_20)
target_compile_definitions(pp_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  $<$<PLATFORM_ID:Windows>:WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE>
)

if(MSVC)
  target_compile_options(pp_settings INTERFACE /W4 /utf-8 $<$<BOOL:${PIGEONPOST_WERROR}>:/WX>)
else()
  target_compile_options(pp_settings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${PIGEONPOST_WERROR}>:-Werror>)
endif()

if(PIGEONPOST_SANITIZE AND PIGEONPOST_TSAN)
  message(FATAL_ERROR "PIGEONPOST_SANITIZE and PIGEONPOST_TSAN cannot be combined")
endif()
if(PIGEONPOST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PIGEONPOST_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# pp_add_library(name SOURCES ... LIBS ...): a static library of one subsystem.
function(pp_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC pp_settings ${ARG_LIBS})
endfunction()
