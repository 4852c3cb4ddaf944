# For the test scripts run with cmake -P: fails the script where `text` does
# not hold `pattern`.
function(expect_in text pattern)
  string(FIND "${text}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${pattern}' in: ${text}")
  endif()
endfunction()
