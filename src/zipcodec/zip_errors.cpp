#include "zipcodec/zip_errors.h"

#include <zip.h>

#include <string>

namespace vrel::zipcodec {

Error libzipError(std::string_view context, zip_error* error) {
  return wrap(Error(std::string("zip: ") + zip_error_strerror(error)), context);
}

Error libzipError(std::string_view context, int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error out = libzipError(context, &error);
  zip_error_fini(&error);
  return out;
}

}  // namespace vrel::zipcodec
