# Deployment settings: a deployment passes its own values with -D at configure
# time; the defaults talk to the local server started by scripts/run.
set(VELMARO_API_BASE_URL "http://127.0.0.1:8790/api/v1/" CACHE STRING "Account server API root")
# The development secrets are public (they are in this file): the server
# refuses them anywhere but on loopback.
set(VELMARO_DEV_CIPHER_KEY "vLm4r0DevKey2026")
set(VELMARO_DEV_CIPHER_IV "vLm4r0DevIv00001")
set(VELMARO_DEV_CLIENT_SALT "velmaro")
set(VELMARO_CIPHER_KEY "${VELMARO_DEV_CIPHER_KEY}" CACHE STRING "AES-128 key, 16 ASCII characters")
set(VELMARO_CIPHER_IV "${VELMARO_DEV_CIPHER_IV}" CACHE STRING "AES-CBC IV, 16 ASCII characters")
set(VELMARO_CLIENT_SALT "${VELMARO_DEV_CLIENT_SALT}" CACHE STRING "Signing and password salt, 7 lower-case letters")
set(VELMARO_OSS_BUCKET_URL "http://127.0.0.1:8790/oss/" CACHE STRING "Object store form-upload endpoint")
set(VELMARO_UPLOAD_PUBLIC_BASE_URL "http://127.0.0.1:8790/files/" CACHE STRING "Public base address of uploaded objects")
set(VELMARO_WEBSITE_URL "http://127.0.0.1:8790" CACHE STRING "Public web site, scheme and host, no trailing slash")
set(VELMARO_CONTACT_EMAIL "support@velmaro.example" CACHE STRING "Support e-mail address")

string(LENGTH "${VELMARO_CIPHER_KEY}" _len)
if(NOT _len EQUAL 16)
  message(FATAL_ERROR "VELMARO_CIPHER_KEY must be 16 characters")
endif()
string(LENGTH "${VELMARO_CIPHER_IV}" _len)
if(NOT _len EQUAL 16)
  message(FATAL_ERROR "VELMARO_CIPHER_IV must be 16 characters")
endif()
if(NOT VELMARO_CLIENT_SALT MATCHES "^[a-z][a-z][a-z][a-z][a-z][a-z][a-z]$")
  message(FATAL_ERROR "VELMARO_CLIENT_SALT must be 7 lower-case letters")
endif()
if(VELMARO_WEBSITE_URL MATCHES "/$")
  message(FATAL_ERROR "VELMARO_WEBSITE_URL must not end with /")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/velmaro/build_settings.h @ONLY)
