# The docs target: the API reference of the C++ layer and the public headers, by Doxygen, in
# build/docs/html. Without Doxygen the target says how to get it and succeeds, so that `all`
# never depends on it.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(DOXYGEN_PROJECT_NAME "Talvern")
  set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
  set(DOXYGEN_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/docs)
  set(DOXYGEN_GENERATE_LATEX NO)
  set(DOXYGEN_EXTRACT_ALL NO)
  # The C++ layer documents every public member; the xBase-style classes document their data
  # members and messages as groups (in their documented order), which Doxygen would report one
  # by one.
  set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
  set(DOXYGEN_EXCLUDE_SYMBOLS "*::internal" "*::internal::*" "*::cxx_detail" "*::cxx_detail::*"
                              "rt::macro_internal")
  set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
  set(DOXYGEN_FULL_PATH_NAMES YES)
  set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR})
  set(DOXYGEN_EXCLUDE_PATTERNS "*/internal/*")
  # The export macros are no part of a declaration for the reader.
  set(DOXYGEN_ENABLE_PREPROCESSING YES)
  set(DOXYGEN_MACRO_EXPANSION YES)
  set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
  set(DOXYGEN_PREDEFINED "TALVERN_PUBLIC_BEGIN=" "TALVERN_PUBLIC_END=" "TALVERN_INTERNAL_BEGIN="
                         "TALVERN_INTERNAL_END=" "TALVERN_HIDDEN=")
  # The xBase-style headers state their contracts in // comments above each declaration (the
  # C++ layer's use ///): read as documentation, the same text is their reference.
  set(DOXYGEN_INPUT_FILTER ${CMAKE_CURRENT_LIST_DIR}/doc-comments)
  set(DOXYGEN_FILE_PATTERNS "*.h")
  set(DOXYGEN_RECURSIVE YES)
  doxygen_add_docs(docs ${PROJECT_SOURCE_DIR}/include/talvern ${PROJECT_SOURCE_DIR}/source
                   ${PROJECT_SOURCE_DIR}/runtime
                   COMMENT "The API reference, in ${CMAKE_BINARY_DIR}/docs/html")
else()
  add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E echo
                    "docs: Doxygen is not installed (apt-get install doxygen), no reference made")
endif()
