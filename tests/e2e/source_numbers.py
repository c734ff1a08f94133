"""The numbers the harness reads from the program's sources are the ones the compiler sees, and a
name the sources do not define fails loudly instead of standing in as a guess.

Every name of every table the harness reads becomes a static_assert of the value read, compiled
against the same headers: a definition the reader misreads fails here, naming it.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402


def namespaces(relative):
    """Every namespace the file opens, named with the ones around it ('kestrin', 'kestrin::wire')."""
    with open(os.path.join(h.ROOT, relative), encoding='utf-8') as f:
        text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'', ' ', f.read(), flags=re.S)
    found, blocks = set(), []  # blocks: the namespace each open brace opened, or None
    for m in re.finditer(r'namespace\s+([\w:]+)\s*\{|[{}]', text):
        if m.group(1):
            path = '::'.join([b for b in blocks if b] + [m.group(1)])
            found.add(path)
            blocks.append(m.group(1))
        elif m.group(0) == '{':
            blocks.append(None)
        elif blocks:
            blocks.pop()
    return found


class SourceNumbers(unittest.TestCase):
    def assert_compiler_agrees(self, table, defines=()):
        lines = ['#include "%s"' % relative for relative in table.relatives]
        for scope in sorted(set().union(*(namespaces(r) for r in table.relatives))):
            lines.append('namespace %s {}  // (when the defines leave it out)\nusing namespace %s;' % (scope, scope))
        lines += ['static_assert((%s) == %d, "%s");' % (name, value, name) for name, value in sorted(table.items())]
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, 'numbers.cpp')
            with open(source, 'w') as f:
                f.write('\n'.join(lines) + '\n')
            run = subprocess.run(['g++', '-std=c++20', '-fsyntax-only', '-I', h.ROOT] + list(defines) + [source],
                                 capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_every_number_read_is_the_compilers(self):
        # The dialogs' header is the resource compiler's too; its ids come before the Win32 part.
        for table, defines in ((h.COMMAND_IDS, ()), (h.WIRE, ()), (h.DIALOG_IDS, ('-DRC_INVOKED',))):
            with self.subTest(', '.join(table.relatives)):
                self.assertGreater(len(table), 10)
                self.assert_compiler_agrees(table, defines)

    def test_a_name_the_sources_do_not_define_fails_saying_where_it_was_looked_for(self):
        with self.assertRaisesRegex(AttributeError, r'ID_NO_SUCH_COMMAND is not defined in commands/command_ids\.h'):
            h.ID_NO_SUCH_COMMAND  # noqa: B018
        with self.assertRaisesRegex(KeyError, r'kNoSuchId is not defined in app/statistics_win\.h'):
            h.source_numbers(['app/statistics_win.h'], 'kTextId', 'kNoSuchId')
        with self.assertRaises(FileNotFoundError):
            h.source_numbers(['app/no_such_file.h'], 'kTextId')


if __name__ == '__main__':
    unittest.main()
