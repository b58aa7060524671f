# The libraries of the Windows build, from the folder scripts/windows-deps fills (the toolchain
# file names it): OpenSSL, zlib, libpng, libjpeg-turbo, libzip and libcurl linked statically, fmt
# header-only, nlohmann-json and GoogleTest.
if(NOT EXISTS ${VREL_WINDOWS_DEPS}/include/openssl/ssl.h)
  message(FATAL_ERROR "No Windows libraries in ${VREL_WINDOWS_DEPS}: run scripts/windows-deps first")
endif()
# A folder made before the image libraries, libzip or libcurl joined lacks them; name what is missing.
foreach(header zlib.h png.h jpeglib.h zip.h curl/curl.h)
  if(NOT EXISTS ${VREL_WINDOWS_DEPS}/include/${header})
    message(FATAL_ERROR "No ${header} in ${VREL_WINDOWS_DEPS}: run scripts/windows-deps again, it builds "
      "zlib, libpng, libjpeg-turbo, libzip and libcurl into a new folder")
  endif()
endforeach()
set(OPENSSL_ROOT_DIR ${VREL_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3 REQUIRED)
# The static libcrypto calls into these system libraries.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32)

# libcurl over that OpenSSL, HTTPS alone.
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${VREL_WINDOWS_DEPS}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${VREL_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ws2_32;crypt32;advapi32;bcrypt")

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${VREL_WINDOWS_DEPS}/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

# The packages that build for Windows so far, lowest first.
set(VREL_WINDOWS_PACKAGES base net unicode labels appkeys auth desktopgrid keymap historyhotkey mouseproto store
  netguard win vault identity lanline pairing command discovery hostinfo zipcodec installlayout
  clipboardformats clipboardhistory clipboardproto clipboardroute sessiondiag filenaming clipboardagent clipboardadapter
  mouseclient mousereceiver adapter engine nodehost updatefeed launcher updateclient nativekeys uinode ui)
# and the programs made of them.
set(VREL_WINDOWS_PROGRAMS vrel-sync-node vrel-clipboard-agent vrel-update-client vrel-dariro-launcher
  vrel-sync-windows-ui)
