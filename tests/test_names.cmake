# The unit tests' names read well in a log: every parameterised case has a
# name of its own, and prints as that name rather than as the bytes of its
# parameter. Label `lint`.
add_test(NAME unit_tests.readable_case_names
         COMMAND bash -c [[
list=$("$0" --gtest_list_tests) || exit 1
bad=$(printf '%s\n' "$list" | grep -E 'byte object|^  [^ ]*/[0-9]+( |$)')
[ -z "$bad" ] && exit 0
echo "FAIL: these cases print bytes of their parameter or have no name of their own;" \
     "give the case a name and a PrintTo:" >&2
printf '%s\n' "$bad" | cut -c1-160 >&2
exit 1
]] $<TARGET_FILE:quillward_tests>)
set_tests_properties(unit_tests.readable_case_names PROPERTIES LABELS lint)
