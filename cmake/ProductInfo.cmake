# What the program says about itself. project() takes its name, version,
# summary and web address from here, and the build writes them into
# ProductInfo.h (fuzz/ includes this file too, for the same header).
set(QUILLORA_PRODUCT_NAME "Quillora")
set(QUILLORA_PRODUCT_VERSION "2.1")
set(QUILLORA_PRODUCT_SUMMARY "Keeps, checks and picks lottery numbers")
set(QUILLORA_HOMEPAGE_URL "https://brightwater-hobby.example/software")
set(QUILLORA_MAKER "Brightwater Hobby Software")
# starts every Numbers.txt, and must fit on one line of the About box
set(QUILLORA_MAKERS_NOTICE "Copyright (c) ${QUILLORA_MAKER}")

# Writes ProductInfo.h into dir.
function(quillora_write_product_info dir)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/ProductInfo.h.in ${dir}/ProductInfo.h @ONLY)
endfunction()
