# Turns the PEM root certificates in IN_DIR into one string compiled into the
# library, so TLS trust never depends on the machine's own certificate store.
file(GLOB roots ${IN_DIR}/*.crt)
list(SORT roots)
list(LENGTH roots count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${IN_DIR}")
endif()
set(pem "")
foreach(root IN LISTS roots)
  file(READ ${root} text)
  string(STRIP "${text}" text)
  if(NOT text MATCHES "^-----BEGIN CERTIFICATE-----[A-Za-z0-9+/=\r\n]+-----END CERTIFICATE-----$")
    message(FATAL_ERROR "${root} is not a single PEM certificate")
  endif()
  string(APPEND pem "${text}\n")
endforeach()
file(WRITE ${OUT} "// Generated from ${count} root certificates in ${IN_DIR}; do not edit.
#include \"rpc/public_roots.hpp\"

namespace tollvane::rpc {

const std::string_view kPublicRoots = R\"pem(${pem})pem\";

}  // namespace tollvane::rpc
")
