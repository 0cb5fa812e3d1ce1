# Writes a copy of a layout file with each of its own control classes (those
# its <customwidgets> list) replaced by the Qt class it extends, and that list
# dropped: the same controls as plain Qt would build them.
#     cmake -DIN=Form.ui -DOUT=plain/Form.ui -P plain_layout.cmake
file(READ "${IN}" layout)
string(REGEX MATCHALL "<customwidget>[ \t\r\n]*<class>[A-Za-z0-9_:]+</class>[ \t\r\n]*<extends>[A-Za-z0-9_:]+</extends>"
       entries "${layout}")
string(REGEX MATCHALL "<customwidget>" listed "${layout}")
list(LENGTH entries mapped)
list(LENGTH listed count)
if(NOT mapped EQUAL count)
  message(FATAL_ERROR "${IN}: ${count} custom classes, ${mapped} of them read as <class> then <extends>")
endif()

set(classes)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*<class>([^<]+)</class>.*<extends>([^<]+)</extends>" "\\1;\\2" pair "${entry}")
  list(GET pair 0 class)
  list(GET pair 1 base)
  set(base_of_${class} ${base})
  list(APPEND classes ${class})
endforeach()
# a class may extend another of the file's own
foreach(class IN LISTS classes)
  set(base ${base_of_${class}})
  while(DEFINED base_of_${base})
    set(base ${base_of_${base}})
  endwhile()
  string(REPLACE "class=\"${class}\"" "class=\"${base}\"" layout "${layout}")
endforeach()
string(REGEX REPLACE "[ \t]*<customwidgets>.*</customwidgets>[ \t]*\r?\n?" "" layout "${layout}")

file(WRITE "${OUT}.new" "${layout}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
