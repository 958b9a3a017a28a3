# Warning flags shared by every target of the project; targets link cat_warnings PRIVATE.
add_library(cat_warnings INTERFACE)
target_compile_options(cat_warnings INTERFACE
    -Wall
    -Wextra
    -Wcast-align               # misaligned access through a cast
    -Wformat-security          # printf-style calls with a non-literal format
    -Wundef                    # an undefined macro used in #if
    -Wnon-virtual-dtor         # a class with virtual functions and no virtual destructor
    -Woverloaded-virtual       # a virtual hidden by an overload
    -Werror=return-type        # falling off a non-void function
    -Wvla                      # variable-length arrays
    -Wshadow                   # a declaration that shadows one from a parent scope
    -Wsuggest-override         # a virtual override without `override`
    -pedantic
)
if(CAT_WERROR)
    target_compile_options(cat_warnings INTERFACE -Werror)
endif()

# Qt hygiene: no silent conversions between byte arrays, C strings and QString.
add_library(cat_qt_hygiene INTERFACE)
target_compile_definitions(cat_qt_hygiene INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
)
