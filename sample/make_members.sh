#!/usr/bin/env bash
# Writes the member files of the sample product into PRODUCT_DIR and their table
# order into ORDER_FILE (one name a line), followed by any EXTRA names (members that
# the build puts into PRODUCT_DIR itself, such as UnInstal.Exe). Every byte is a
# function of this script alone, so every build makes the same files.
#
#   make_members.sh PRODUCT_DIR ORDER_FILE [EXTRA...]
set -euo pipefail
product=$1 order=$2
shift 2
mkdir -p "$product"

names=()
add() { names+=("$1"); }

# Text members, CR LF line ends as Windows programs expect.
text_member() {
    local name=$1
    sed 's/$/\r/' >"$product/$name"
    add "$name"
}

declare -a hex
for ((i = 0; i < 256; i++)); do printf -v 'hex[i]' '\\x%02x' "$i"; done

# SIZE bytes of a linear congruential generator started at SEED; MASK keeps the low
# bits of each value and BASE is added (255: noise; smaller: table-like data that
# compresses). Perl is part of every Debian system and does this fast.
binary_member() {
    local name=$1
    perl -e 'my ($size, $seed, $mask, $base) = @ARGV; binmode STDOUT; my $out = "";
             for (1 .. $size) { $seed = ($seed * 1103515245 + 12345) & 0x7fffffff;
                                $out .= chr(((($seed >> 16) & $mask) + $base) & 255); }
             print $out;' "$2" "$3" "$4" "${5:-0}" >"$product/$name"
    add "$name"
}

# A 96 x 16 pixel, 24-bit bitmap of eight coloured tool buttons.
bitmap_member() {
    local name=$1 width=96 height=16 x y out=""
    local row=$((width * 3)) pixels=$((width * 3 * height))
    le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
    out+="BM$(le32 $((54 + pixels)))\\x00\\x00\\x00\\x00$(le32 54)"
    out+="$(le32 40)$(le32 $width)$(le32 $height)\\x01\\x00\\x18\\x00$(le32 0)$(le32 $pixels)"
    out+="$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)"
    for ((y = 0; y < height; y++)); do
        for ((x = 0; x < width; x++)); do
            local tool=$((x / 12)) edge=$((x % 12 == 0 || y == 0 || y == height - 1))
            if ((edge)); then
                out+='\x40\x40\x40'
            else
                out+=${hex[tool * 32 & 255]}${hex[255 - tool * 24 & 255]}${hex[(y * 16) & 255]}
            fi
        done
    done
    printf "$out" >"$product/$name"
    add "$name"
}

# 256 RGB triples: a smooth palette.
palette_member() {
    local name=$1 out="" i
    for ((i = 0; i < 256; i++)); do
        out+=${hex[i]}${hex[(i * 3) & 255]}${hex[255 - i]}
    done
    printf "$out" >"$product/$name"
    add "$name"
}

text_member Quillmark.Hlp <<'TEXT'
Quillmark Help
==============

Contents
  1. Starting Quillmark
  2. Writing and editing
  3. Templates
  4. The user library
  5. Printing
  6. Removing Quillmark

1. Starting Quillmark
Choose Quillmark from the Start menu, in the program group that Setup created.
Quillmark opens an empty document. Type to begin; the ruler shows the margins.

2. Writing and editing
Select text with the mouse or with Shift and the arrow keys. Cut, Copy and Paste
are on the Edit menu. Undo takes back the last change; Redo brings it back.
Find looks for a word; Replace changes every occurrence after a question.

3. Templates
A template (a file ending in .DTP) holds the layout of a kind of document: a
letter, a memo, a report. New from Template opens a copy; the template itself is
never changed. Setup keeps templates you have changed when you install again.

4. The user library
README.LIB collects the words and phrases you add with Add to Library. Setup never
replaces an existing library, so your entries survive a new installation.

5. Printing
Print sends the document to the default printer. Print Preview shows the pages as
they will print. Page Setup chooses the paper, the margins and the orientation.

6. Removing Quillmark
Use Add/Remove Programs, or run UnInstal.Exe in the Quillmark folder. Your
documents, templates and the user library stay where they are.
TEXT

text_member README.LIB <<'TEXT'
; Quillmark user library: one entry a line, KEY=TEXT.
addr=Quillmark Software, 12 Quay Street, Harbour Town
sig=With kind regards,
cc=Copy to:
encl=Enclosures:
ref=Our reference:
tel=Telephone: 01234 567890
TEXT

text_member Letter.DTP <<'TEXT'
[Template]
Name=Letter
Paper=A4
Margins=25,25,20,30
Font=Times New Roman,12

[Body]
{sender}
{date}

{recipient}

Dear {name},

{text}

{sig}
TEXT

text_member Memo.DTP <<'TEXT'
[Template]
Name=Memo
Paper=A4
Margins=20,20,20,20
Font=Arial,11

[Body]
MEMORANDUM
To:      {to}
From:    {from}
Date:    {date}
Subject: {subject}

{text}
TEXT

text_member README.TXT <<'TEXT'
Quillmark 1.0
=============

Thank you for installing Quillmark, the word processor for letters, memos and
reports.

What is in this folder
  Quillmark.Exe   the program
  UnInstal.Exe    removes Quillmark from this computer
  README.LIB      your user library (never replaced by Setup)
  Letter.DTP      the letter template
  Memo.DTP        the memo template
  *.Qmd           sample documents
  *.Dat, *.Dic    dictionaries, hyphenation and font tables
  Quillmark.Ini   settings

The help file, Quillmark.Hlp, is in the Windows help folder.

System requirements
  Windows 95 or later, 4 MB of memory, 3 MB of disk space.

Support
  Read the help file first: most questions are answered there.
TEXT

text_member LICENSE.TXT <<'TEXT'
Quillmark Licence
-----------------

Quillmark is the property of Quillmark Software. You may install and use one copy
of Quillmark on one computer at a time. You may make one backup copy of the
installation disks. You may not rent, lease or sell Quillmark, nor take it apart.

Quillmark comes as it is, without warranty of any kind. In no event is Quillmark
Software liable for any damage that comes from the use of Quillmark.
TEXT

text_member WHATSNEW.TXT <<'TEXT'
What is new in Quillmark 1.0
  - Templates for letters and memos.
  - A user library for the phrases you use most.
  - Hyphenation and a dictionary of 60,000 words.
  - Print Preview.
TEXT

text_member Quillmark.Ini <<'TEXT'
[Quillmark]
Template=Letter.DTP
Library=README.LIB
Ruler=1
StatusBar=1
AutoSave=10

[Printing]
Margins=25,25,20,30
TEXT

: >"$product/Notes.Txt"
add Notes.Txt

sample_document() {
    local title=$1 paragraphs=$2 p
    printf '%s\n%s\n\n' "$title" "$(printf '%*s' ${#title} '' | tr ' ' '=')"
    for ((p = 1; p <= paragraphs; p++)); do
        printf 'Paragraph %d. Quillmark keeps the words you write in paragraphs like this one,\n' "$p"
        printf 'each with its own style: the font, the spacing and the indent of the first line.\n'
        printf 'Change a style once and every paragraph that uses it follows (%d of %d).\n\n' "$p" "$paragraphs"
    done
}
text_member Sample.Qmd < <(sample_document "A sample letter" 24)
text_member Tutorial.Qmd < <(sample_document "Quillmark tutorial" 60)

binary_member Glyphs.Dat 2048 11 255
binary_member Kerning.Dat 2049 12 15 64
binary_member Styles.Dat 8192 13 31 32
palette_member Palette.Dat
bitmap_member Toolbar.Bmp
binary_member Fonts.Dat 16384 14 63
binary_member Hyphen.Dat 30000 15 7 97
binary_member Words.Dic 65536 16 31 97
binary_member Thesaurus.Dat 98304 17 255

printf '%s\n' "${names[@]}" "$@" >"$order"
