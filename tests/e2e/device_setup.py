"""Device setup end to end: kestrin.exe under Wine with the simulated ActiveSync link.

Each case gets a run folder with kestrin.exe, the link's rapi.dll and its rapisim.ini, the agent
packages ag2003.ex_ / ag2005.ex_ (copies of handsim's Windows build, from the build's
simulated-handset folder) and a handset folder that the link plays the handset's file system
over. Installing copies a package to handset/Windows/tarvo.exe; starting it runs that copy of
handsim as the agent, which connects back to Kestrin's listening port ("-connect") and keeps its
login password in the link's registry file.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

ID_MOBILE_INSTALL, ID_MOBILE_UNINSTALL, ID_MOBILE_QUIT = h.ID_MOBILE_INSTALL, h.ID_MOBILE_UNINSTALL, h.ID_MOBILE_QUIT
ID_RESET_PASSWORD = h.ID_RESET_PASSWORD
WM_NULL = 0

KVP_VERSION = '%x' % h.KVP_VERSION  # Version_Mobile as the file holds it (hexadecimal)
INSTALLED = 'Successfully installed.'
UNINSTALLED = 'Successfully uninstalled.'
REINSTALLING = 'Please wait... Reinstalling Kestrin on your mobile.'
FAILED = 'Unabled to install. Please reset your mobile and try again.'
ACTIVESYNC_NOTICE = ("Your Mobile may not be connected or ActiveSync connection is busy now. \n"
                     "If the problem persists, please restart 'Kestrin'.")
RESET = 'Your password was reset.'
RESET_FAILED = 'Unable to reset your password on mobile. Mobile-[Tray Icon]-[Reset Password]'
AUTOSTART_KEY = r'HKLM\Software\Microsoft\Windows CE Services\AutoStartOnConnect'
AGENT_KEY = r'HKEY_LOCAL_MACHINE\SOFTWARE\Quenda\Remote'


def winpath(path):
    return 'Z:' + path.replace('/', '\\')


def port_open(port):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=1):
            return True
    except OSError:
        return False


def password_value(password):
    """The agent's stored form of a password: a salted SHA-256 over its UTF-16LE code units."""
    salt = os.urandom(16)
    digest = hashlib.sha256(salt + password.encode('utf-16-le')).hexdigest()
    return 'sha256:%s:%s' % (salt.hex(), digest)


class World:
    """A run folder with the simulated link beside kestrin.exe, and its handset."""

    def __init__(self, desk, port, with_link=True, **handset):
        sim = h.find_build(h.MINGW_BUILD + '/simulated-handset/rapi.dll')
        sim_dir = os.path.dirname(sim)
        self.folder = tempfile.mkdtemp(prefix='run.', dir=desk.tmp)
        for name in ('ag2003.ex_', 'ag2005.ex_') + (('rapi.dll',) if with_link else ()):
            shutil.copy(os.path.join(sim_dir, name), os.path.join(self.folder, name))
        self.handset = os.path.join(self.folder, 'handset')
        os.makedirs(os.path.join(self.handset, 'Windows'))
        self.registry = os.path.join(self.folder, 'registry.txt')
        self.agent_log = os.path.join(self.folder, 'agent.jsonl')
        self.control_port = h.free_port()
        self.handset_settings = {'Folder': 'handset', 'Registry': 'registry.txt', 'MajorVersion': 5,
                                 'Attached': 1, 'InitDelayMs': 0}
        self.handset_settings.update(handset)
        self.desktop_port = port
        self.write_settings()

    def write_settings(self, **handset):
        self.handset_settings.update(handset)
        with open(os.path.join(self.folder, 'rapisim.ini'), 'w', newline='\r\n') as f:
            f.write('[handset]\n')
            for k, v in self.handset_settings.items():
                f.write('%s=%s\n' % (k, v))
            f.write('[agent]\nDesktopHost=127.0.0.1\nDesktopPort=%d\nControlPort=%d\nLog=agent.jsonl\n'
                    'Options=--clock 12:00 --fps 10\n' % (self.desktop_port, self.control_port))

    def path(self, handset_path):
        return os.path.join(self.handset, *handset_path.strip('\\').split('\\'))

    def package(self, name='ag2005.ex_'):
        with open(os.path.join(self.folder, name), 'rb') as f:
            return f.read()

    def agent(self):
        p = self.path(r'\Windows\tarvo.exe')
        if not os.path.exists(p):
            return None
        with open(p, 'rb') as f:
            return f.read()

    def install_agent(self):
        shutil.copy(os.path.join(self.folder, 'ag2005.ex_'), self.path(r'\Windows\tarvo.exe'))

    def agent_received(self, type_, param):
        out = []
        if os.path.exists(self.agent_log):
            with open(self.agent_log) as f:
                for line in f:
                    try:
                        e = json.loads(line)
                    except ValueError:
                        continue
                    if e.get('dir') == 'in' and e.get('type') == type_ and e.get('param') == param:
                        out.append(e)
        return out

    def agent_session(self):
        """The agent's session is up: the desktop's settings burst has reached it."""
        return self.agent_received(h.KV_CONTROL, h.CTRL_TIMEOUT)

    def state(self):
        """What a failed wait reports: the agent's file, whether it runs, the tail of its log."""
        tail = ''
        if os.path.exists(self.agent_log):
            with open(self.agent_log) as f:
                tail = ''.join(f.readlines()[-8:])
        return 'agent installed: %s, control port %d open: %s, agent log: %s' % (
            self.agent() is not None, self.control_port, self.agent_running(), tail or '(none)')

    def agent_running(self):
        return port_open(self.control_port)

    def end_agent(self):
        if self.agent_running():
            try:
                with socket.create_connection(('127.0.0.1', self.control_port), timeout=5) as s:
                    s.sendall(b'quit\n')
                    s.recv(100)
            except OSError:
                pass


class DeviceSetupSuite(h.Suite):
    desktop_name = 'devsetup'

    def setUp(self):
        super().setUp()
        self.worlds = []
        # The auto-start value lives in the suite's prefix: every case starts without it.
        subprocess.run(['wine64', 'reg', 'delete', AUTOSTART_KEY, '/v', 'Kestrin', '/f'], env=self.desk.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tearDown(self):
        super().tearDown()
        for w in self.worlds:
            w.end_agent()

    def world(self, **handset):
        w = World(self.desk, self.port, **handset)
        self.worlds.append(w)
        return w

    def start(self, world, args=(), **over):
        k = h.Kestrin(self.desk, self.settings(**over), args=args, folder=world.folder)
        self.started.append(k)
        return k

    def reg_value(self):
        """The auto-start value as Wine's reg reads it, or None."""
        r = subprocess.run(['wine64', 'reg', 'query', AUTOSTART_KEY, '/v', 'Kestrin'], env=self.desk.env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
        for line in r.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == 'Kestrin' and parts[1] == 'REG_SZ':
                return parts[2]
        return None

    def wait_agent_gone(self, world, timeout=15):
        h.wait_for(lambda: not world.agent_running(), timeout, 0.1, 'the agent to end')

    # --- install, connect, quit, uninstall -------------------------------------------------------

    def test_install_and_uninstall_on_an_empty_handset(self):
        w = self.world()
        programs = w.path(r'\Windows\Start Menu\Programs')
        k = self.start(w)
        k.command(ID_MOBILE_INSTALL)
        self.desk.wait_balloon(INSTALLED, 20)
        self.assertEqual(w.agent(), w.package('ag2005.ex_'))
        with open(os.path.join(programs, 'Kestrin.lnk')) as f:
            self.assertIn('"\\Windows\\tarvo.exe"', f.read())
        self.assertFalse(w.agent_running())  # installing does not start the agent

        # Shortcuts under both names, as an older version left them, go as well.
        start_menu = w.path(r'\Windows\Start Menu')
        for p in (os.path.join(start_menu, 'Kestrin.lnk'), os.path.join(programs, 'Quenda Remote.lnk')):
            with open(p, 'w') as f:
                f.write('old')
        k.command(ID_MOBILE_UNINSTALL)
        self.desk.wait_balloon(UNINSTALLED, 20)
        self.assertIsNone(w.agent())
        self.assertEqual(sorted(os.listdir(programs)), [])
        self.assertEqual(sorted(os.listdir(start_menu)), ['Programs'])

    def test_install_with_auto_connect_brings_up_a_session_and_quit_mobile_ends_the_agent(self):
        w = self.world()
        k = self.start(w, Version_Mobile=KVP_VERSION)
        self.assertIsNone(self.reg_value())
        k.command(h.ID_AUTO_CONNECT)  # on: registered with ActiveSync
        h.wait_for(lambda: self.reg_value(), 10, 0.2, 'the auto-start value')
        self.assertEqual(self.reg_value(), '"%s" -activesync' % winpath(os.path.join(w.folder, 'kestrin.exe')))

        k.command(ID_MOBILE_INSTALL)  # then Connect, which starts the installed agent
        h.wait_for(w.agent_session, 30, 0.1, 'a session with the installed agent', detail=w.state)
        self.assertEqual(w.agent(), w.package())
        self.assertTrue(w.agent_running())

        k.command(ID_MOBILE_QUIT)
        self.wait_agent_gone(w)
        self.desk.wait_balloon('Not Connected', 15)

        k.command(h.ID_AUTO_CONNECT)  # off: the value goes
        h.wait_for(lambda: self.reg_value() is None, 10, 0.2, 'the auto-start value to go')

    def test_switching_auto_connect_off_without_the_value_still_switches_it_off(self):
        w = self.world(Attached=0)
        k = self.start(w, AutoConnect=1)  # written again at start
        h.wait_for(lambda: self.reg_value(), 10, 0.2, 'the auto-start value')
        subprocess.run(['wine64', 'reg', 'delete', AUTOSTART_KEY, '/v', 'Kestrin', '/f'], env=self.desk.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        k.command(h.ID_AUTO_CONNECT)
        k.stop()
        self.assertEqual(k.settings().get('AutoConnect'), '0')
        self.assertIsNone(self.reg_value())

    def test_activesync_start_connects_without_a_click(self):
        w = self.world()
        w.install_agent()
        self.start(w, args=['-activesync'], AutoConnect=1, Version_Mobile=KVP_VERSION)
        h.wait_for(w.agent_session, 30, 0.1, 'a session over the ActiveSync road', detail=w.state)
        self.assertEqual(self.reg_value(), '"%s" -activesync' % winpath(os.path.join(w.folder, 'kestrin.exe')))

    def test_a_second_start_by_activesync_has_the_running_copy_connect(self):
        w = self.world(Attached=0)
        w.install_agent()
        k = self.start(w, AutoConnect=1, Version_Mobile=KVP_VERSION)
        self.desk.wait_balloon(ACTIVESYNC_NOTICE, 15)  # its own Connect found no handset
        w.write_settings(Attached=1)  # the handset is plugged in; ActiveSync starts Kestrin again
        second = subprocess.Popen(['wine64', os.path.join(w.folder, 'kestrin.exe'), '-activesync'], cwd=w.folder,
                                  env=self.desk.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.desk.procs.append(second)
        self.assertEqual(second.wait(30), 1)  # it handed over to the running copy
        h.wait_for(w.agent_session, 30, 0.1, 'a session started by the running copy', detail=w.state)
        self.assertEqual(k.proc.poll(), None)

    def test_connect_replaces_an_agent_of_another_version_before_starting_it(self):
        w = self.world(MajorVersion=4)
        with open(w.path(r'\Windows\tarvo.exe'), 'wb') as f:
            f.write(b'an agent of an older version')
        k = self.start(w, Version_Mobile=0)
        k.command(h.ID_CONNECT)
        h.wait_for(w.agent_session, 40, 0.1, 'a session with the replaced agent', detail=w.state)
        self.assertEqual(w.agent(), w.package('ag2003.ex_'))

    # --- failures --------------------------------------------------------------------------------

    def test_missing_package_names_its_full_path_and_copies_nothing(self):
        w = self.world()
        os.remove(os.path.join(w.folder, 'ag2005.ex_'))
        k = self.start(w)
        k.command(ID_MOBILE_INSTALL)
        self.desk.wait_balloon(FAILED, 20)
        self.assertIsNone(w.agent())
        # Connect Auto ends after its third attempt without a text of its own, so the installer's
        # text of that attempt stays up.
        k.command(h.ID_CONNECT_AUTO)
        expected = ("Unable to find the remote file. Please reinstall 'Kestrin' \n(%s)"
                    % winpath(os.path.join(w.folder, 'ag2005.ex_')))
        self.desk.wait_balloon(expected, 30)
        self.assertIsNone(w.agent())
        self.assertFalse(w.agent_running())

    def test_install_on_a_full_handset_fails_and_leaves_no_cut_agent(self):
        w = self.world(FreeBytes=65536)  # far less than the agent package
        k = self.start(w)
        k.command(ID_MOBILE_INSTALL)
        self.desk.wait_balloon(FAILED, 30)
        self.assertIsNone(w.agent(), 'the cut copy of the agent is removed')
        self.assertFalse(os.path.exists(w.path(r'\Windows\Start Menu\Programs\Kestrin.lnk')))
        k.command(h.ID_ALWAYS_ON_TOP)  # handled after the install
        h.wait_for(lambda: k.rect()['exstyle'] & h.WS_EX_TOPMOST, 10, what='the command after it')
        self.assertIn(self.desk.balloon_text(), (FAILED, None), 'no success follows')

    def test_commands_report_their_failure_without_a_handset_or_without_activesync(self):
        for name, with_link in (('no handset attached', True), ('no rapi.dll', False)):
            with self.subTest(name):
                w = World(self.desk, self.port, with_link=with_link, Attached=0)
                self.worlds.append(w)
                k = self.start(w)
                before = os.listdir(w.folder)
                # Neighbouring commands have different texts, so each wait sees its own.
                for cid, text in ((ID_MOBILE_INSTALL, FAILED), (ID_RESET_PASSWORD, RESET_FAILED),
                                  (ID_MOBILE_UNINSTALL, FAILED), (h.ID_CONNECT, ACTIVESYNC_NOTICE)):
                    k.command(cid)
                    self.desk.wait_balloon(text, 15)
                k.command(ID_MOBILE_QUIT)  # without a session it does nothing, and says nothing
                k.command(h.ID_ALWAYS_ON_TOP)  # handled after it
                h.wait_for(lambda: k.rect()['exstyle'] & h.WS_EX_TOPMOST, 10, what='the command after it')
                self.assertIn(self.desk.balloon_text(), (ACTIVESYNC_NOTICE, None))
                self.assertIsNone(w.agent())
                self.assertEqual(os.listdir(w.folder), before)
                k.stop()
                self.started.remove(k)

    def test_a_handset_that_never_answers_fails_after_4000_ms_while_the_window_answers(self):
        w = self.world(InitDelayMs=-1)
        k = self.start(w)
        start = time.monotonic()
        k.command(ID_MOBILE_INSTALL)
        self.desk.wait_balloon(REINSTALLING, 5)
        # Meanwhile the frame handles its messages: it runs another command and answers a sent
        # message while the handset is still awaited.
        k.command(h.ID_ALWAYS_ON_TOP)
        h.wait_for(lambda: k.rect()['exstyle'] & h.WS_EX_TOPMOST, 3, what='a command handled during the wait')
        self.desk.ask('send %d %d 0 0' % (k.hwnd, WM_NULL))
        self.assertEqual(self.desk.balloon_text(), REINSTALLING)
        self.desk.wait_balloon(FAILED, 10)
        self.assertGreaterEqual(time.monotonic() - start, 3.9)
        self.assertIsNone(w.agent())

    # --- password ----------------------------------------------------------------------------------

    def test_reset_password_removes_the_agents_password_and_the_default_logs_in(self):
        w = self.world()
        with open(w.registry, 'w', newline='\r\n') as f:
            f.write('[%s]\nPassword=%s\n' % (AGENT_KEY, password_value('s3cret')))
        sim = self.handsim('listen', self.mobile_port, '--registry', w.registry)
        k = self.start(w, ConnectWithIP=1, IP_Mobile='127.0.0.1')
        unable = 'Unable to connect your mobile (127.0.0.1:%d)' % self.mobile_port
        k.command(h.ID_RECONNECT)
        self.desk.wait_balloon(unable, 15)
        self.assertFalse(sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT))

        def registry():
            with open(w.registry) as f:
                return f.read()
        k.command(ID_RESET_PASSWORD)
        self.desk.wait_balloon(RESET, 10)
        h.wait_for(lambda: 'Password=' not in registry(), 10, 0.1, 'the stored password to go')
        self.assertIn('[%s]' % AGENT_KEY, registry())  # the key stays
        self.assertEqual(self.desk.balloon_text(), RESET)  # no failure followed
        k.command(h.ID_RECONNECT)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='a session with the default password')


if __name__ == '__main__':
    unittest.main()
