# The hardening Debian builds its packages with (dpkg-buildflags): a strong
# stack protector, FORTIFY_SOURCE=2, format-string checks, a position
# independent executable and read-only relocations bound at start-up
# (-z relro -z now). On by default in the release-linux preset.

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# FORTIFY_SOURCE only takes effect in optimised builds.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
