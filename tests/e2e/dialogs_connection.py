"""The dialog boxes end to end: IP Connection, Change Password and About in the running program,
driven with real keyboard input where it matters and read back through the dialogs' controls.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite. Besides the
frame's helper, a small probe (dialogs_probe_win.cpp) reads and sets controls of the program's
dialogs: focus, default button, combo items, window styles.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

ID_DISCONNECT, ID_CONNECT_IP, ID_CHANGE_PASSWORD, ID_APP_ABOUT = (
    h.ID_DISCONNECT, h.ID_CONNECT_IP, h.ID_CHANGE_PASSWORD, h.ID_APP_ABOUT)
WM_COMMAND, BN_CLICKED = 0x111, 0
IDOK, IDCANCEL = 1, 2
ES_PASSWORD, WS_DISABLED = 0x20, 0x08000000
DEFAULT_PASSWORD = 'qzmvx'
MISMATCH = "The passwords you entered didn't match."
INVALID_ADDRESS = 'Invalid IP address and/or port number.'
# The drop-down list, or the edit field inside it (Windows gives it the id 1001), holds the focus.
ADDRESS_FOCUS = (h.IDC_IP_MOBILE, 1001)


class Probe:
    """dialogs_probe_win.cpp running inside the suite's Wine desktop."""

    def __init__(self, desk):
        exe = self._exe(desk)
        self.proc = subprocess.Popen(['wine64', exe], env=desk.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     encoding='utf-8')
        desk.procs.append(self.proc)

    @staticmethod
    def _exe(desk):
        for c in (h.MINGW_BUILD + '/tests/e2e/kestrin_dialogs_probe.exe',):
            p = os.path.join(h.ROOT, c)
            if os.path.exists(p):
                return p
        # Not part of the build yet: compile it here (a few seconds).
        out = os.path.join(desk.tmp, 'dialogs_probe.exe')
        if not os.path.exists(out):
            subprocess.run(['x86_64-w64-mingw32-g++', '-std=c++20', '-municode', '-O1',
                            os.path.join(h.ROOT, 'tests', 'e2e', 'dialogs_probe_win.cpp'), '-o', out,
                            '-static', '-luser32', '-lgdi32'], check=True)
        return out

    def ask(self, line):
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError('the probe ended')
        answer = answer.rstrip('\n').replace('\x1f', '\n')
        if not answer.startswith('ok'):
            raise RuntimeError('%s: %s' % (line, answer))
        return answer[3:] if len(answer) > 3 else ''

    def item(self, dlg, cid):
        return int(self.ask('item %d %d' % (dlg, cid)))

    def text(self, hwnd):
        return self.ask('text %d' % hwnd)

    def settext(self, hwnd, text):
        self.ask('settext %d "%s"' % (hwnd, text))

    def combo(self, hwnd):
        lines = self.ask('combo %d' % hwnd).split('\n')
        return lines[1:1 + int(lines[0])]

    def focus(self, hwnd):
        """(focused window, its control id) in hwnd's thread."""
        f, cid = self.ask('focus %d' % hwnd).split()
        return int(f), int(cid)

    def defid(self, dlg):
        return int(self.ask('defid %d' % dlg))

    def info(self, hwnd):
        style, exstyle, enabled, visible, owner = (int(x) for x in self.ask('info %d' % hwnd).split())
        return {'style': style, 'exstyle': exstyle, 'enabled': bool(enabled), 'visible': bool(visible),
                'owner': owner}

    def region(self, hwnd):
        return tuple(int(x) for x in self.ask('region %d' % hwnd).split())

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write('quit\n')
                self.proc.stdin.flush()
                self.proc.wait(timeout=3)
            except Exception:
                pass


def keys(desk, *names):
    """Real key presses through X, to whatever window has the focus."""
    if names:
        subprocess.run(['xdotool', 'key', '--delay', '30'] + list(names), env=desk.env, check=True)


def type_text(desk, text):
    subprocess.run(['xdotool', 'type', '--delay', '30', text], env=desk.env, check=True)


class ProbeSuite(h.Suite):
    """A suite whose desktop also runs the probe, for the whole suite."""
    probe = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.probe = Probe(cls.desk)

    @classmethod
    def tearDownClass(cls):
        if cls.probe:
            cls.probe.close()
        super().tearDownClass()


class DialogSuite(ProbeSuite):
    desktop_name = 'dialogs'

    def dialog(self, title):
        return h.wait_for(lambda: self.desk.find_shown('#32770', title), 10, what='the %r dialog' % title)

    def wait_closed(self, title):
        h.wait_for(lambda: not self.desk.find('#32770', title), 10, what='the %r dialog to close' % title)

    def message_box(self, title):
        box = self.dialog(title)
        return box, self.probe.text(self.probe.item(box, 0xFFFF))

    def press(self, dlg, *names):
        """Keys for dlg, as a user gives them: a click on its caption brings it to the front (X's
        focus does not always follow Wine's activation), then the keys."""
        r = self.desk.rect(dlg)['window']
        x, y = (r[0] + r[2]) // 2, r[1] + 8
        subprocess.run(['xdotool', 'mousemove', str(x), str(y)], env=self.desk.env, check=True)
        time.sleep(0.2)
        subprocess.run(['xdotool', 'click', '1'], env=self.desk.env, check=True)
        h.wait_for(lambda: int(self.desk.ask('foreground')) == dlg, 10, what='the dialog in front')
        keys(self.desk, *names)

    def tab_order(self, dlg, count):
        order = []
        for _ in range(count):
            before = self.probe.focus(dlg)[0]
            self.press(dlg, 'Tab')
            order.append(h.wait_for(lambda: self.probe.focus(dlg)[0] != before and self.probe.focus(dlg)[1],
                                    5, what='the focus to move'))
        return order

    def wait_focus(self, dlg, cid):
        h.wait_for(lambda: self.probe.focus(dlg)[1] == cid, 5, what='the focus on control %d' % cid)

    # --- IP Connection ---------------------------------------------------------------------------

    def test_ip_connection_opens_with_the_recent_addresses_and_the_stored_password(self):
        k = self.kestrin(IP_Mobile0='192.168.1.20', IP_Mobile1='0.0.0.0', IP_Mobile2='10.0.0.7',
                         IP_Mobile3='169.254.2.1', IP_Mobile4='10.0.0.7')
        k.command(ID_CONNECT_IP)
        dlg = self.dialog('IP Connection')
        combo = self.probe.item(dlg, h.IDC_IP_MOBILE)
        # Non-zero entries in list order, each address once, the first selected.
        self.assertEqual(self.probe.combo(combo), ['192.168.1.20', '10.0.0.7', '169.254.2.1'])
        self.assertEqual(self.probe.text(combo), '192.168.1.20')
        # Desktop IP: this computer's addresses, never loopback, at most six; disabled.
        desktop = self.probe.item(dlg, h.IDC_IP_DESKTOP)
        lines = [l for l in self.probe.text(desktop).split('\n') if l.strip()]
        self.assertLessEqual(len(lines), 6)
        self.assertNotIn('127.0.0.1', [l.strip() for l in lines])
        self.assertFalse(self.probe.info(desktop)['enabled'])
        # The login password is masked and holds the stored one.
        password = self.probe.item(dlg, h.IDC_IP_PASSWORD)
        self.assertTrue(self.probe.info(password)['style'] & ES_PASSWORD)
        self.assertEqual(self.probe.text(password), DEFAULT_PASSWORD)
        # Keyboard: the address has the focus, Connect is the default button, Tab walks
        # address -> password -> Connect -> Set Default Password -> Cancel.
        self.assertEqual(self.probe.defid(dlg), IDOK)
        h.wait_for(lambda: self.probe.focus(dlg)[1] in ADDRESS_FOCUS, 5, what='the focus on the address')
        order = self.tab_order(dlg, 5)
        self.assertEqual(order[:4], [h.IDC_IP_PASSWORD, IDOK, h.IDC_IP_SET_DEFAULT, IDCANCEL])
        self.assertIn(order[4], ADDRESS_FOCUS)
        # Escape cancels: no connection attempt.
        self.press(dlg, 'Escape')
        self.wait_closed('IP Connection')
        self.assertFalse(k.visible())

    def test_ip_connection_names_what_is_wrong_and_takes_a_port(self):
        # Handsets where a misread address would log in: 127.0.0.300 read as 127.0.0.44, and
        # 127.0.0.1x as 127.0.0.1, both on Port_Mobile.
        decoys = [self.handsim('listen', self.mobile_port, '--password', 'secret42', host=ip)
                  for ip in ('127.0.0.44', '127.0.0.1')]
        port = h.free_port()
        sim = self.handsim('listen', port, '--password', 'secret42', host='127.0.0.2')
        k = self.kestrin(IP_Mobile0='10.9.8.7')
        k.command(ID_CONNECT_IP)
        dlg = self.dialog('IP Connection')
        combo = self.probe.item(dlg, h.IDC_IP_MOBILE)
        self.probe.settext(self.probe.item(dlg, h.IDC_IP_PASSWORD), 'secret42')
        for typed, problem in (('127.0.0.300', '"300" is above 255: each number of an address is 0 to 255.'),
                               ('127.0.0.1x', 'The text "x" after the address is not part of it.'),
                               ('127.0.0.2:0', '"0" is not a port number: the port after ":" is a number '
                                               'from 1 to 65535.')):
            self.probe.settext(combo, typed)
            self.press(dlg, 'Return')
            box, text = self.message_box('Error')
            self.assertEqual(text, INVALID_ADDRESS + '\n\n' + problem, typed)
            self.press(box, 'Return')
            h.wait_for(lambda: not self.desk.find('#32770', 'Error'), 10, what='the message box to close')
            self.assertTrue(self.desk.find('#32770', 'IP Connection'), typed)
        self.probe.settext(combo, '127.0.0.2:%d' % port)
        self.desk.post(dlg, WM_COMMAND, IDOK, 0)
        self.wait_closed('IP Connection')
        login = h.wait_for(lambda: sim.events('login'), 15, what='the login on the typed port')
        self.assertEqual(login[0].get('result'), 'accepted')
        for d in decoys:
            self.assertEqual(d.events('login'), [], 'the password went only to the host typed')
        # The recent list keeps the address without its port.
        k.command(ID_DISCONNECT)
        h.wait_for(lambda: sim.events('session_end'), 15, what='the end of the session')
        self.desk.wait_balloon('Not Connected', 10)
        k.command(ID_CONNECT_IP)
        dlg = self.dialog('IP Connection')
        h.wait_for(lambda: self.probe.combo(self.probe.item(dlg, h.IDC_IP_MOBILE))[:1] == ['127.0.0.2'], 10,
                   what='the recent list')
        self.assertEqual(self.probe.combo(self.probe.item(dlg, h.IDC_IP_MOBILE)),
                         ['127.0.0.2', '10.9.8.7', '169.254.2.1'])
        self.press(dlg, 'Escape')
        self.wait_closed('IP Connection')

    def test_ip_connection_refuses_a_bad_address_then_connects_with_the_typed_password(self):
        k = self.kestrin(IP_Mobile0='10.9.8.7')
        sim = self.handsim('listen', self.mobile_port, '--password', 'secret42')
        k.command(ID_CONNECT_IP)
        dlg = self.dialog('IP Connection')
        combo = self.probe.item(dlg, h.IDC_IP_MOBILE)
        # Three parts only: refused with a message box, the dialog stays open.
        self.probe.settext(combo, '192.168.1')
        self.press(dlg, 'Return')
        box, text = self.message_box('Error')
        self.assertEqual(text, INVALID_ADDRESS + '\n\n"192.168.1" is not an address: an address is four numbers '
                         'separated by dots, as 192.168.1.20.')
        self.press(box, 'Return')
        h.wait_for(lambda: not self.desk.find('#32770', 'Error'), 10, what='the message box to close')
        self.assertTrue(self.desk.find('#32770', 'IP Connection'))
        self.assertEqual(sim.events('login'), [])
        # Set Default Password fills the masked field; then type the handset's password over it.
        password = self.probe.item(dlg, h.IDC_IP_PASSWORD)
        self.probe.settext(password, 'wrong')
        self.desk.post(dlg, WM_COMMAND, h.IDC_IP_SET_DEFAULT | (BN_CLICKED << 16),
                       self.probe.item(dlg, h.IDC_IP_SET_DEFAULT))
        h.wait_for(lambda: self.probe.text(password) == DEFAULT_PASSWORD, 5, what='the default password')
        self.probe.settext(password, 'secret42')
        self.probe.settext(combo, '127.0.0.1')
        self.desk.post(dlg, WM_COMMAND, IDOK, 0)
        self.wait_closed('IP Connection')
        login = h.wait_for(lambda: sim.events('login'), 15, what='the login')
        self.assertEqual(login[0].get('result'), 'accepted')
        # The address went to the front of the recent list and the typed password became the
        # stored one: the next opening (once disconnected) offers both.
        k.command(ID_DISCONNECT)
        h.wait_for(lambda: sim.events('session_end'), 15, what='the end of the session')
        self.desk.wait_balloon('Not Connected', 10)
        k.command(ID_CONNECT_IP)
        dlg = self.dialog('IP Connection')
        # The window exists before its dialog procedure has filled the list: poll for it.
        def recent_list():
            try:
                return self.probe.combo(self.probe.item(dlg, h.IDC_IP_MOBILE))
            except RuntimeError:
                return None
        recent = h.wait_for(recent_list, 5, what='the recent addresses')
        self.assertEqual(recent[:2], ['127.0.0.1', '10.9.8.7'])
        self.assertEqual(self.probe.text(self.probe.item(dlg, h.IDC_IP_PASSWORD)), 'secret42')
        self.press(dlg, 'Escape')
        self.wait_closed('IP Connection')

    def test_ip_connection_to_no_handset_is_told_in_the_failure_notice(self):
        k = self.kestrin()
        k.command(ID_CONNECT_IP)
        dlg = self.dialog('IP Connection')
        self.probe.settext(self.probe.item(dlg, h.IDC_IP_MOBILE), '127.0.0.1')
        self.desk.post(dlg, WM_COMMAND, IDOK, 0)
        self.wait_closed('IP Connection')
        # Nothing listens on the mobile port: the balloon's text, and the notice that stays.
        what = 'Unable to connect your mobile (127.0.0.1:%d)' % self.mobile_port
        notice = h.wait_for(lambda: self.desk.find_shown('KestrinFailureNotice'), 20,
                            what='the failure notice')
        lines = [line.strip() for line in self.desk.text(notice).splitlines() if line.strip()]
        self.assertEqual(lines[0], what)
        self.assertIn('Connect IP again', lines[-1])

    # --- Change Password -------------------------------------------------------------------------

    def open_change_password(self, k):
        k.command(ID_CHANGE_PASSWORD)
        dlg = self.dialog('Change Password')
        self.wait_focus(dlg, h.IDC_PW_NEW)
        return dlg

    def test_change_password_refuses_empty_and_unconfirmed_passwords(self):
        k = self.kestrin()
        dlg = self.open_change_password(k)
        user, current = self.probe.item(dlg, h.IDC_PW_USER), self.probe.item(dlg, h.IDC_PW_CURRENT)
        self.assertEqual(self.probe.text(user), 'admin')
        self.assertFalse(self.probe.info(user)['enabled'])
        self.assertFalse(self.probe.info(current)['enabled'])
        self.assertTrue(self.probe.info(current)['style'] & ES_PASSWORD)
        self.assertEqual(self.probe.defid(dlg), IDOK)
        for new, confirm in (('', ''), ('abc', 'abC'), ('abc', '')):
            with self.subTest(new=new, confirm=confirm):
                self.probe.settext(self.probe.item(dlg, h.IDC_PW_NEW), new)
                self.probe.settext(self.probe.item(dlg, h.IDC_PW_CONFIRM), confirm)
                self.press(dlg, 'Return')
                box, text = self.message_box('Password')
                self.assertEqual(text, MISMATCH)
                self.press(box, 'Return')
                h.wait_for(lambda: not self.desk.find('#32770', 'Password'), 10, what='the message box to close')
                self.assertTrue(self.desk.find('#32770', 'Change Password'))
        # Tab walks new -> confirm -> Ok -> Cancel -> new; Escape cancels.
        self.wait_focus(dlg, h.IDC_PW_NEW)
        self.assertEqual(self.tab_order(dlg, 4), [h.IDC_PW_CONFIRM, IDOK, IDCANCEL, h.IDC_PW_NEW])
        self.press(dlg, 'Escape')
        self.wait_closed('Change Password')

    def test_change_password_with_a_session_tells_the_handset(self):
        k = self.kestrin()
        sim = self.handsim('connect', self.port)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the session')
        dlg = self.open_change_password(k)
        self.press(dlg)
        type_text(self.desk, 'n3w-pass')
        self.press(dlg, 'Tab')
        type_text(self.desk, 'n3w-pass')
        new, confirm = self.probe.item(dlg, h.IDC_PW_NEW), self.probe.item(dlg, h.IDC_PW_CONFIRM)
        h.wait_for(lambda: self.probe.text(new) == self.probe.text(confirm) == 'n3w-pass', 5,
                   what='both fields typed')
        self.press(dlg, 'Return')
        self.wait_closed('Change Password')
        changed = h.wait_for(lambda: sim.events('password_changed'), 10, what='the new password on the handset')
        self.assertEqual(len(changed), 1)
        # The dialog shows the new one as the stored password next time.
        dlg = self.open_change_password(k)
        self.assertEqual(self.probe.text(self.probe.item(dlg, h.IDC_PW_CURRENT)), 'n3w-pass')
        self.press(dlg, 'Escape')
        self.wait_closed('Change Password')

    # --- About -----------------------------------------------------------------------------------

    def test_about_box_shows_the_product_and_closes_with_enter_or_escape(self):
        k = self.kestrin()
        for key in ('Return', 'Escape'):
            with self.subTest(key=key):
                k.command(ID_APP_ABOUT)
                dlg = self.dialog('About Kestrin')
                self.assertEqual(self.probe.text(self.probe.item(dlg, h.IDC_ABOUT_PRODUCT)), 'Kestrin')
                self.assertRegex(self.probe.text(self.probe.item(dlg, h.IDC_ABOUT_VERSION)),
                                 r'^Version \d+\.\d+\.\d+, build ')
                self.assertEqual(self.probe.defid(dlg), IDOK)
                # Centred on the work area while the frame is hidden.
                r = self.desk.rect(dlg)['window']
                self.assertLessEqual(abs((r[0] + r[2]) // 2 - 512), 2)
                self.press(dlg, key)
                self.wait_closed('About Kestrin')


if __name__ == '__main__':
    unittest.main()
