"""The program's fixed sentences that the tests compare with, each written
once here: a change to one of them is a change to this file and the
program, not to every test that meets it. (The close's sentences come from
the build itself: the close_texts fixture.)"""

# the start, when Numbers.txt is missing or cannot be written
MISSING_FILE = "Cannot open file Numbers.txt."
CANNOT_CREATE = "Cannot create file Numbers.txt."
WRITE_ERROR = "Stream write error."

# a group's total on the Check page before any check
NOT_CHECKED = "not checked yet"

# the first words of a copied check, before the draw
CHECK_HEADING = "This weeks lottery numbers"
CHECK_BONUS = "Bonus number"

# a paste that gave up on the clipboard
CLIPBOARD_NO_ANSWER = "The program that holds the clipboard did not answer within 2 seconds; nothing was pasted."
CLIPBOARD_TOO_LARGE = "The clipboard holds more than 16 MB of text; nothing was pasted."

# what a check tells a screen reader when no group matched
NO_MATCH = "No group matched."
