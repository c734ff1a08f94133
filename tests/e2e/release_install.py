"""The release packages under Wine: the installer (silent install, upgrade, uninstall) and the
portable zip, as a user gets them from scripts/release.sh (build/release/out)."""

import glob
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

OUT = os.path.join(h.ROOT, 'build', 'release', 'out')
UNINSTALL_KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrin'
AUTOSTART_KEY = r'HKLM\Software\Microsoft\Windows CE Services\AutoStartOnConnect'


def one(pattern):
    found = glob.glob(os.path.join(OUT, pattern))
    if len(found) != 1:
        raise AssertionError('%s: want exactly one %s (run scripts/release.sh)' % (OUT, pattern))
    return found[0]


def shipped_modules():
    return sorted(os.path.basename(d.rstrip('/')) + '.dll'
                  for d in glob.glob(os.path.join(h.ROOT, 'modules', '*/'))
                  if os.path.exists(os.path.join(d, 'CMakeLists.txt')))


class ReleaseSuite(h.Suite):
    desktop_name = 'release'

    def wine(self, *args, check=True):
        r = subprocess.run(['wine64'] + list(args), env=self.desk.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           encoding='utf-8', errors='replace', timeout=120)
        if check:
            self.assertEqual(r.returncode, 0, 'wine64 %s' % ' '.join(args))
        return r

    def reg_values(self, key):
        r = self.wine('reg', 'query', key, check=False)
        values = {}
        for line in r.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith('REG_'):
                values[parts[0]] = parts[2] if len(parts) > 2 else ''
        return values

    def user_folder(self, *parts):
        users = [u for u in glob.glob(os.path.join(self.desk.prefix, 'drive_c', 'users', '*'))
                 if os.path.basename(u) not in ('Public', 'public')]
        self.assertEqual(len(users), 1, users)
        return os.path.join(users[0], *parts)

    def test_silent_install_runs_upgrades_and_uninstalls_cleanly(self):
        setup = one('Kestrin-*-setup.exe')
        version = os.path.basename(setup)[len('Kestrin-'):-len('-setup.exe')]
        self.wine(setup, '/S')
        home = self.user_folder('AppData', 'Local', 'Programs', 'Kestrin')
        expected = ['kestrin.exe', 'brelt.exe', 'uninstall.exe'] + shipped_modules()
        for name in expected:
            self.assertTrue(os.path.isfile(os.path.join(home, name)), name)
        for skin in ('pocketpc', 'smartphone'):
            self.assertTrue(glob.glob(os.path.join(home, 'skins', skin, '*.xml')), skin)
        self.assertFalse(os.path.exists(os.path.join(home, 'Kestrin.ini')))  # never shipped
        shortcut = self.user_folder('AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu',
                                    'Programs', 'Kestrin.lnk')
        self.assertTrue(os.path.isfile(shortcut))
        values = self.reg_values(UNINSTALL_KEY)
        self.assertEqual(values.get('DisplayName'), 'Kestrin')
        self.assertEqual(values.get('DisplayVersion'), version)
        self.assertTrue(values.get('Publisher'))
        self.assertTrue(values.get('DisplayIcon', '').lower().endswith('kestrin.exe,0'))
        self.assertTrue(values.get('UninstallString', '').lower().endswith('uninstall.exe"'))
        self.assertGreater(int(values.get('EstimatedSize', '0'), 0), 0)

        # The installed program starts into the tray and a handset connects to it.
        k = h.Kestrin(self.desk, self.settings(), folder=home)
        self.started.append(k)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        self.assertFalse(k.visible())

        # An install over a running copy asks it to exit (never kills it)...
        self.wine(setup, '/S')
        self.assertEqual(k.wait_exit(20), 0)
        self.assertTrue(os.path.isfile(os.path.join(home, 'kestrin.exe')))
        # ... and an upgrade keeps the user's changed settings.
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('Zoom=150\n')
        self.wine(setup, '/S')
        self.assertEqual(k.settings().get('Zoom'), '150')

        # An auto-start line that Kestrin wrote for this copy goes with the uninstall.
        winexe = 'C:' + home.split('drive_c', 1)[1].replace('/', '\\') + '\\kestrin.exe'
        self.wine('reg', 'add', AUTOSTART_KEY, '/v', 'Kestrin', '/d', '"%s" -activesync' % winexe, '/f')
        with open(os.path.join(home, 'sec.ini'), 'w') as f:
            f.write('[Varlo]\n')
        self.wine(os.path.join(home, 'uninstall.exe'), '/S')
        # The uninstaller copies itself away and runs from there: wait for what it leaves.
        h.wait_for(lambda: not os.path.exists(os.path.join(home, 'kestrin.exe')), 30,
                   what='the program files to go')
        h.wait_for(lambda: not self.reg_values(UNINSTALL_KEY), 30, what='the uninstall entry to go')
        self.assertEqual(sorted(os.listdir(home)), ['Kestrin.ini', 'sec.ini'])
        self.assertFalse(os.path.exists(shortcut))
        self.assertNotIn('Kestrin', self.reg_values(AUTOSTART_KEY))

    def test_the_portable_zip_runs_from_a_folder_with_spaces_and_accents(self):
        archive = one('Kestrin-*-portable.zip')
        place = os.path.join(self.desk.tmp, 'Mes programmes é ü')
        os.makedirs(place)
        with zipfile.ZipFile(archive) as z:
            z.extractall(place)
        folder = os.path.join(place, 'Kestrin')
        self.assertEqual(sorted(n for n in os.listdir(folder) if n.endswith(('.exe', '.dll'))),
                         sorted(['kestrin.exe', 'brelt.exe'] + shipped_modules()))
        k = h.Kestrin(self.desk, self.settings(), folder=folder)
        self.started.append(k)
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        os.remove(k.ini)  # what is there after Exit, the program wrote
        k.stop()
        s = k.settings()
        self.assertEqual((s.get('Zoom'), s.get('xpos') is not None), ('100', True))
        shutil.rmtree(place, ignore_errors=True)


if __name__ == '__main__':
    unittest.main()
