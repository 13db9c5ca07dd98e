# The project's web address and contact. The title screen, the manual page
# and the Debian package's Homepage take them from here, and from nowhere
# else. The project has neither yet: these are reserved example names, and
# whoever publishes it sets the two lines below (and redraws the README's
# pictures of the title screen: cmake --build build --target screens).
set(VMONEDIT_HOMEPAGE "https://vmonedit.example.org/")
set(VMONEDIT_CONTACT "vmonedit@example.org")

add_compile_definitions(VMONEDIT_HOMEPAGE="${VMONEDIT_HOMEPAGE}" VMONEDIT_CONTACT="${VMONEDIT_CONTACT}")
