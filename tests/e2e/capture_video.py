"""Screen capture and video recording, end to end: kestrin.exe under Wine with gravo.dll and
tamso.dll beside it, against handsim, checked by readers of their own: xclip for the X
clipboard, Pillow (Debian's /usr/bin/python3) for image files, ffprobe and ffmpeg (Debian's) for
the videos (tests/e2e/capture_check.py).

The save dialogs are driven as a user would fill them: found by their title, the name typed into
the file-name control, the file type picked in its combo box, OK or Cancel pressed.

Run by tests/e2e/run.sh (python3 -m unittest); one Wine desktop for the whole suite.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

ID_SAVE_SCREEN_CLIPBOARD, ID_SAVE_SCREEN_FILE, ID_VIDEO_RECORD = (
    h.ID_SAVE_SCREEN_CLIPBOARD, h.ID_SAVE_SCREEN_FILE, h.ID_VIDEO_RECORD)
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
FILE_NAME_CONTROL, FILE_TYPE_CONTROL = 0x47C, 0x470
CB_SETCURSEL, CBN_SELCHANGE, CBN_SELENDOK = 0x14E, 1, 9
TB_ISBUTTONCHECKED = 0x40A
SC_MINIMIZE, SC_RESTORE = 0xF020, 0xF120
WIRE_LBUTTONUP = h.WM_LBUTTONUP
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'capture_check.py')
SYSTEM_PYTHON = '/usr/bin/python3'
TRAY_SLOT = (1004, 750, 1020, 766)  # Wine draws the first tray icon there
TRAY_ICON = (1012, 758)
MARK_RED = (230, 0, 0)  # the recording's mark on the tray icon and the skin


def win_path(path):
    return 'Z:' + path.replace('/', '\\')


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def riff_segments(path):
    """The form types of the RIFF segments of a file, walked by their sizes."""
    out = []
    with open(path, 'rb') as f:
        pos, end = 0, os.path.getsize(path)
        while pos + 12 <= end:
            f.seek(pos)
            head = f.read(12)
            if head[:4] != b'RIFF':
                break
            out.append(head[8:12])
            pos += 8 + int.from_bytes(head[4:8], 'little')
    return out


def check(*args):
    r = subprocess.run([SYSTEM_PYTHON, CHECK] + [str(a) for a in args], capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        raise AssertionError('capture_check %s failed: %s' % (args[0], r.stderr[-2000:]))
    return json.loads(r.stdout)


class CaptureSuite(h.Suite):
    desktop_name = 'capture'
    settings_defaults = {'Zoom': 100, 'xpos': 0, 'ypos': 0}

    # --- set-up -----------------------------------------------------------------------------

    def run_folder(self, modules=('gravo', 'tamso'), skins=False):
        folder = tempfile.mkdtemp(prefix='run.', dir=self.desk.tmp)
        for m in modules:
            shutil.copy(h.find_build(h.MINGW_BUILD + '/app/%s.dll' % m), folder)
        if skins:
            shutil.copytree(h.find_build(h.MINGW_BUILD + '/app/skins'), os.path.join(folder, 'skins'))
        return folder

    def connected_with(self, modules=('gravo', 'tamso'), handsim=(), skins=False, **over):
        """Kestrin with the given modules (and the build's skins) beside it, handsim connected,
        the window open."""
        pictures = tempfile.mkdtemp(prefix='pictures.', dir=self.desk.tmp)
        over.setdefault('ImageFolder', win_path(pictures) + '\\')
        k = h.Kestrin(self.desk, self.settings(**over), folder=self.run_folder(modules, skins))
        self.started.append(k)
        sim = self.handsim('connect', self.port, *handsim)
        h.wait_for(lambda: sim.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the settings burst')
        k.command(h.ID_OPEN)
        h.wait_for(k.visible, 10, what='the window')
        return k, sim, pictures

    # --- dialogs and message boxes -------------------------------------------------------------

    def dialog(self, title, timeout=15):
        return h.wait_for(lambda: self.desk.find_shown('#32770', title), timeout, 0.05, 'the "%s" dialog' % title)

    def gone(self, title):
        h.wait_for(lambda: not self.desk.find('#32770', title), 10, 0.05, 'the "%s" dialog to close' % title)

    def item(self, dlg, control):
        return int(self.desk.ask('dlgitem %d %d' % (dlg, control)) or 0)

    def file_name(self, dlg):
        control = self.item(dlg, FILE_NAME_CONTROL)
        edit = self.desk.child(control, 'Edit')
        return self.desk.ask('gettext %d' % (edit or control))

    def choose_type(self, dlg, index):
        combo = self.item(dlg, FILE_TYPE_CONTROL)
        self.desk.send(combo, CB_SETCURSEL, index)
        # What a pick with the mouse sends: the change, then the end of the selection.
        for code in (CBN_SELCHANGE, CBN_SELENDOK):
            self.desk.send(dlg, h.WM_COMMAND, (code << 16) | FILE_TYPE_CONTROL, combo)

    def save_as(self, title, path, type_index=None):
        dlg = self.dialog(title)
        if type_index is not None:
            self.choose_type(dlg, type_index)
        self.desk.ask('settext %d "%s"' % (self.item(dlg, FILE_NAME_CONTROL), win_path(path)))
        self.desk.post(dlg, h.WM_COMMAND, IDOK)
        self.gone(title)

    def message_box(self, title):
        box = self.dialog(title)
        for control in (0xFFFF, 100):  # the platform's text control, or Wine's
            item = self.item(box, control)
            if item:
                return box, self.desk.text(item)
        return box, None

    def answer(self, box, button, title):
        self.desk.post(box, h.WM_COMMAND, button)
        self.gone(title)

    def video_pressed(self, k):
        return self.desk.send(self.desk.child(k.hwnd, 'ToolbarWindow32'), TB_ISBUTTONCHECKED, ID_VIDEO_RECORD) != 0

    def reference(self, sim):
        path = os.path.join(sim.tmp, 'reference.png')
        sim.control('dump ' + path)
        return path

    # --- the modules themselves ------------------------------------------------------------------

    def test_modules_export_their_entry_points_undecorated_and_need_no_toolchain_runtime(self):
        system = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'ole32.dll', 'oleaut32.dll', 'msvcrt.dll'}
        for module, exports in (('gravo', ['EncodeImage', 'SaveImage', 'SaveImageW']),
                                ('tamso', ['AppendFrame', 'EndVideoCapture', 'EndVideoCaptureEx', 'MarkVideoPoint',
                                           'StartVideoCapture', 'StartVideoCaptureW', 'VideoCaptureCounts'])):
            with self.subTest(module):
                dump = subprocess.run(['x86_64-w64-mingw32-objdump', '-p',
                                       h.find_build(h.MINGW_BUILD + '/app/%s.dll' % module)],
                                      capture_output=True, text=True, check=True).stdout
                names, imports, in_names = [], set(), False
                for line in dump.splitlines():
                    if line.strip().startswith('DLL Name:'):
                        imports.add(line.split(':', 1)[1].strip().lower())
                    if line.startswith('[Ordinal/Name Pointer] Table'):
                        in_names = True
                        continue
                    if in_names:
                        parts = line.split(']')
                        if len(parts) == 2 and parts[0].strip().startswith('['):
                            names.append(parts[1].strip())
                        elif line.strip() == '':
                            in_names = False
                self.assertEqual(names, exports)
                self.assertLessEqual(imports, system, 'only system libraries: %s' % sorted(imports))

    # --- screen capture -------------------------------------------------------------------------

    def test_clipboard_holds_the_screen_at_its_own_resolution_whatever_the_zoom(self):
        k, sim, _ = self.connected_with(Zoom=200)
        self.wait_view(k, (480, 640))
        k.command(ID_SAVE_SCREEN_CLIPBOARD)
        out = os.path.join(self.desk.tmp, 'clip.bmp')

        def clipboard_picture():
            # Wine offers a bitmap on the X clipboard as image/bmp.
            targets = subprocess.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'TARGETS'], env=self.desk.env,
                                     capture_output=True, timeout=10).stdout.decode()
            if 'image/bmp' not in targets:
                return False
            r = subprocess.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'image/bmp'], env=self.desk.env,
                               capture_output=True, timeout=10)
            if r.returncode != 0 or not r.stdout:
                return False
            with open(out, 'wb') as f:
                f.write(r.stdout)
            return True
        h.wait_for(clipboard_picture, 15, 0.2, 'a picture on the X clipboard')
        result = check('image', out, self.reference(sim))
        self.assertEqual((result['width'], result['height']), (240, 320))
        self.assertTrue(result['equal'], result)

    def test_the_keys_reach_the_capture_commands(self):
        k, sim, _ = self.connected_with()
        # Text on the clipboard first, so that a picture there can only come from the key.
        owner = subprocess.Popen(['xclip', '-quiet', '-selection', 'clipboard', '-i'], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.desk.env)
        try:
            owner.stdin.write(b'text')
            owner.stdin.close()
            targets = lambda: subprocess.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'TARGETS'],
                                             env=self.desk.env, capture_output=True, timeout=10).stdout.decode()
            h.wait_for(lambda: 'image/bmp' not in targets() and 'STRING' in targets(), 10, 0.1, 'text on the clipboard')
            r = self.desk.rect(k.view())['client']
            self.desk.xdotool('mousemove', r[0] + 230, r[1] + 310)
            time.sleep(0.2)
            self.desk.xdotool('click', 1)
            h.wait_for(lambda: int(self.desk.ask('foreground')) == k.hwnd, 10, what='the frame in front')
            self.desk.xdotool('key', 'ctrl+s')
            h.wait_for(lambda: 'image/bmp' in targets(), 15, 0.1, 'the screen on the clipboard after Ctrl+S')
            self.desk.xdotool('key', 'ctrl+f')
            box = self.dialog('Save Image As')
            self.desk.post(box, h.WM_COMMAND, IDCANCEL)
            self.gone('Save Image As')
            self.desk.xdotool('key', 'ctrl+m')
            box = self.dialog('Save Video As')
            self.desk.post(box, h.WM_COMMAND, IDCANCEL)
            self.gone('Save Video As')
        finally:
            if owner.poll() is None:
                owner.kill()
            owner.wait()

    def test_each_image_type_is_written_by_the_module_and_reads_back(self):
        k, sim, pictures = self.connected_with()
        ref = self.reference(sim)
        cases = [('BMP', 'shot.bmp', 0), ('PNG', 'shot.png', 3), ('JPEG', 'shot.jpg', 1), ('GIF', 'shot.gif', 2)]
        for name, file, type_index in cases:
            with self.subTest(name):
                path = os.path.join(pictures, file)
                k.command(ID_SAVE_SCREEN_FILE)
                self.save_as('Save Image As', path, type_index)
                h.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 15, what=file)
                r = check('image', path, ref)
                self.assertEqual((r['width'], r['height']), (240, 320))
                if name in ('BMP', 'PNG'):
                    self.assertTrue(r['equal'], r)
                elif name == 'JPEG':
                    self.assertGreater(r['psnr'], 32.0, r)  # high quality
                else:
                    # The screen has fewer than 256 colours: the adaptive palette keeps them all.
                    self.assertLessEqual(r['reference_colours'], 256)
                    self.assertTrue(r['equal'], r)
        self.assertEqual(sorted(f for f in os.listdir(pictures)), sorted(c[1] for c in cases))  # nothing left over

    def test_the_dialog_proposes_the_next_number_and_keeps_the_filter_chosen(self):
        k, sim, pictures = self.connected_with(ImageType=1)
        for n in (1, 2):
            open(os.path.join(pictures, 'Screen%02d.bmp' % n), 'wb').close()
        k.command(ID_SAVE_SCREEN_FILE)
        dlg = self.dialog('Save Image As')
        # The dialog opens in the proposed folder with the name, or shows the whole proposal.
        proposed = h.wait_for(lambda: self.file_name(dlg), 10, 0.05, 'the proposed name')
        self.assertIn(proposed.lower(), ('screen03', (win_path(pictures) + '\\Screen03').lower()))
        self.choose_type(dlg, 3)  # PNG, then Cancel
        self.desk.post(dlg, h.WM_COMMAND, IDCANCEL)
        self.gone('Save Image As')
        k.stop()  # the settings are written at exit
        self.assertEqual(k.settings().get('ImageType'), '4')

    def test_without_the_image_module_the_save_warns_and_writes_nothing(self):
        k, sim, pictures = self.connected_with(modules=('tamso',))
        path = os.path.join(pictures, 'none.png')
        k.command(ID_SAVE_SCREEN_FILE)
        self.save_as('Save Image As', path)
        box, text = self.message_box('Warning')
        self.assertEqual(text, 'Please reinstall Kestrin again. The dll is missing. (gravo.dll)')
        self.answer(box, IDOK, 'Warning')
        self.assertEqual(os.listdir(pictures), [])

    # --- video ------------------------------------------------------------------------------------

    def record(self, k, path, seconds, type_index=None):
        """Starts a recording through the dialog, lets it run, stops it and answers No to the play
        prompt. The wall-clock bounds of the recording: (least, most) seconds."""
        k.command(ID_VIDEO_RECORD)
        dlg = self.dialog('Save Video As')
        self.desk.ask('settext %d "%s"' % (self.item(dlg, FILE_NAME_CONTROL), win_path(path)))
        before_start = time.monotonic()
        self.desk.post(dlg, h.WM_COMMAND, IDOK)
        h.wait_for(lambda: self.video_pressed(k), 15, 0.02, 'the pressed video button')
        started = time.monotonic()
        time.sleep(seconds)
        before_stop = time.monotonic()
        k.command(ID_VIDEO_RECORD)
        box, text = self.message_box('Video Play')
        stopped = time.monotonic()
        self.assertEqual(text, 'Do you want to play the video? \n\n(%s)' % win_path(path))
        self.assertFalse(self.video_pressed(k))
        self.answer(box, IDNO, 'Video Play')
        return before_stop - started, stopped - before_start

    def test_yes_in_the_prompt_opens_the_recording_with_its_default_player(self):
        # The desktop's player for .avi files: a command that copies the file it is given.
        played = os.path.join(self.desk.tmp, 'played.avi')
        for args in (['HKCR\\.avi', '/ve', '/d', 'kestrintestplayer'],
                     ['HKCR\\kestrintestplayer\\shell\\open\\command', '/ve', '/d',
                      'cmd.exe /c copy "%%1" "%s"' % win_path(played)]):
            subprocess.run(['wine64', 'reg', 'add'] + args + ['/f'], env=self.desk.env, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        k, sim, pictures = self.connected_with()
        path = os.path.join(pictures, 'play.avi')
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', path)
        h.wait_for(lambda: self.video_pressed(k), 15, 0.02, 'the pressed video button')
        time.sleep(1)
        k.command(ID_VIDEO_RECORD)
        box, _ = self.message_box('Video Play')
        self.answer(box, IDYES, 'Video Play')
        h.wait_for(lambda: os.path.exists(played) and os.path.getsize(played) == os.path.getsize(path), 20, 0.1,
                   'the player to get the recording')
        with open(played, 'rb') as a, open(path, 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_a_recording_goes_on_across_sessions(self):
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('VideoCodec=RGB565\n')
        path = os.path.join(pictures, 'sessions.avi')
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', path)
        h.wait_for(lambda: self.video_pressed(k), 15, 0.02, 'the pressed video button')
        time.sleep(1)
        first = check('probe', path)['packets']
        sim.stop()  # the session ends; the recording does not
        time.sleep(1)
        still = check('probe', path)['packets']
        self.assertTrue(self.video_pressed(k))
        sim2 = self.handsim('connect', self.port, '--animate', '--fps', '20')
        h.wait_for(lambda: sim2.received(h.KV_CONTROL, h.CTRL_TIMEOUT), 15, what='the second session')
        k.command(h.ID_OPEN)  # the window went to the tray with the first session; paints need it shown
        h.wait_for(k.visible, 10, what='the window')
        time.sleep(1.5)
        k.command(ID_VIDEO_RECORD)
        box, _ = self.message_box('Video Play')
        self.answer(box, IDNO, 'Video Play')
        r = check('video', path, self.reference(sim2))
        self.assertGreater(first, 5)
        self.assertGreater(r['packets'], still + 10, (first, still, r))  # pictures of the second session
        self.assertEqual(r['exact_frames'], r['frames'], r)
        self.assertGreaterEqual(r['duration'], 3.0, r)

    def test_mjpeg_recording_plays_at_the_speed_it_was_recorded(self):
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        path = os.path.join(pictures, 'clip.avi')
        least, most = self.record(k, path, 10)
        r = check('video', path, self.reference(sim))
        self.assertEqual(r['codec'], 'mjpeg')
        self.assertEqual((r['width'], r['height']), (240, 320))
        slot = 1 / 30
        self.assertGreaterEqual(r['duration'], least - slot, r)
        self.assertLessEqual(r['duration'], most + slot, r)
        self.assertGreaterEqual(r['frames'], 100, r)  # one picture per slot with a new screen
        self.assertGreaterEqual(r['distinct_phases'], 8, r)  # it follows the animation
        # Close to the screen shown: Wine's JPEG encoder halves the colour resolution, which the
        # square's saturated one-pixel stripes feel most (the still part alone is near 40 dB).
        self.assertGreater(r['worst_psnr'], 25.0, r)

    def test_uncompressed_recording_is_bit_exact_and_a_still_screen_costs_little(self):
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('VideoCodec=RGB565\n')
        path = os.path.join(pictures, 'raw.avi')
        least, most = self.record(k, path, 4)
        r = check('video', path, self.reference(sim))
        self.assertEqual(r['codec'], 'rawvideo')
        self.assertGreaterEqual(r['duration'], least - 1 / 30, r)
        self.assertLessEqual(r['duration'], most + 1 / 30, r)
        self.assertGreater(r['frames'], 40, r)
        self.assertEqual(r['exact_frames'], r['frames'], r)

    def test_a_still_minute_stays_small(self):
        k, sim, pictures = self.connected_with()
        ref = self.reference(sim)
        runs = []
        for name, seconds in (('short.avi', 1), ('still.avi', 4)):
            path = os.path.join(pictures, name)
            self.record(k, path, seconds)
            r = check('video', path, ref)
            # One picture, slots without one, and the picture again in the last slot, so that
            # every reader plays to the end.
            self.assertEqual(r['frames'], 2, r)
            played = check('null', path)
            self.assertEqual(played['status'], 0, played)
            self.assertAlmostEqual(played['time'], r['duration'], delta=1 / 30 + 0.001, msg=(played, r))
            self.assertGreater(r['worst_psnr'], 35.0, r)
            runs.append((os.path.getsize(path), r['nb_frames']))
        # What a still minute costs: the short file, and for each further slot what a slot cost
        # between the two recordings.
        (short_size, short_slots), (size, slots) = runs
        self.assertGreater(slots, short_slots + 60)
        per_slot = (size - short_size) / (slots - short_slots)
        self.assertLess(per_slot, 64, runs)
        self.assertLess(short_size + per_slot * (60 * 30 - short_slots), 1 << 20, runs)

    def test_a_recording_past_one_gibibyte_seeks_and_plays_to_its_end(self):
        k, sim, _ = self.connected_with(handsim=('--size', '4096x4096', '--animate', '--fps', '30'), Zoom=20,
                                        ScaleFilter=0)
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('VideoCodec=RGB565\n')
        folder = tempfile.mkdtemp(prefix='kestrin-capture-big.', dir='/dev/shm')
        try:
            path = os.path.join(folder, 'big.avi')
            k.command(ID_VIDEO_RECORD)
            self.save_as('Save Video As', path)
            h.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > (1 << 30) + (64 << 20), 120, 0.2,
                       'a recording past 1 GiB')
            k.command(ID_VIDEO_RECORD)
            box, _ = self.message_box('Video Play')
            self.answer(box, IDNO, 'Video Play')
            info = check('probe', path)
            self.assertEqual((info['width'], info['height']), (4096, 4096))
            segments = riff_segments(path)
            self.assertEqual(segments[0], b'AVI ')
            self.assertGreaterEqual(len(segments), 2, segments)
            self.assertTrue(all(s == b'AVIX' for s in segments[1:]), segments)
            self.assertGreater(info['packets'], 32, info)
            last = check('last', path)['time']
            self.assertGreater(last, info['duration'] - 1.0, info)  # pictures up to the end
            end = check('seek', path, last)
            self.assertEqual(end, {'bytes': 4096 * 4096 * 3, 'status': 0})
            count = check('count', path)
            self.assertEqual(count['status'], 0, count)
            self.assertEqual(count['frames'], info['packets'], count)  # every picture, through the index
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_a_screen_that_turns_during_a_recording_is_fitted_into_the_recorded_size(self):
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('VideoCodec=RGB565\n')
        path = os.path.join(pictures, 'turned.avi')
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', path)
        h.wait_for(lambda: self.video_pressed(k), 15, 0.02, 'the pressed video button')
        time.sleep(1)
        k.command(h.ID_ROTATE)
        self.wait_view(k, (320, 240))
        time.sleep(1)
        k.command(ID_VIDEO_RECORD)
        box, _ = self.message_box('Video Play')
        self.answer(box, IDNO, 'Video Play')
        r = check('bars', path)
        self.assertEqual((r['width'], r['height']), (240, 320))
        self.assertEqual(r['first'], {'top': 0, 'bottom': 0}, r)
        # 320 x 240 scaled by 3/4 to 240 x 180, centred: 70 black rows above and below.
        self.assertEqual(r['last'], {'top': 70, 'bottom': 70}, r)

    def test_a_recording_whose_program_is_killed_plays_to_its_last_frame(self):
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('VideoCodec=RGB565\n')
        path = os.path.join(pictures, 'killed.avi')
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', path)
        h.wait_for(lambda: self.video_pressed(k), 15, 0.02, 'the pressed video button')
        time.sleep(3)
        k.proc.kill()
        k.proc.wait()
        r = check('video', path, self.reference(sim))
        self.assertGreater(r['frames'], 20, r)
        self.assertEqual(r['exact_frames'], r['frames'], r)
        self.assertEqual(r['ffmpeg_status'], 0, r)
        self.assertGreaterEqual(r['duration'], 2.0, r)

    def start_recording(self, k, path):
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', path)
        h.wait_for(lambda: self.video_pressed(k), 15, 0.02, 'the pressed video button')

    def stop_recording(self, k):
        k.command(ID_VIDEO_RECORD)
        box, _ = self.message_box('Video Play')
        self.answer(box, IDNO, 'Video Play')

    def notice(self):
        def text():
            hwnd = self.desk.find('KestrinFailureNotice')
            return self.desk.text(hwnd) if hwnd else ''
        return h.wait_for(text, 15, 0.1, 'the failure notice')

    def test_the_statistics_count_the_pictures_of_a_running_recording(self):
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        self.start_recording(k, os.path.join(pictures, 'counted.avi'))
        k.command(h.ID_STATISTICS)
        win = h.wait_for(lambda: self.desk.find_shown('KestrinStatistics'), 10, what='the statistics')
        text = self.desk.child(win, 'Edit')

        def recorded():
            m = re.search(r'Recording: (\d+) pictures, (\d+) dropped', self.desk.ask('gettext %d' % text))
            return m and int(m.group(1)) >= 20 and m
        m = h.wait_for(recorded, 20, 0.2, 'twenty pictures counted')
        self.assertEqual(m.group(2), '0')
        self.stop_recording(k)
        h.wait_for(lambda: 'Recording: none' in self.desk.ask('gettext %d' % text), 10, what='no recording')

    def test_a_minimised_window_goes_on_recording_what_the_handset_shows(self):
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        path = os.path.join(pictures, 'minimised.avi')
        self.start_recording(k, path)
        time.sleep(2)
        self.desk.post(k.hwnd, h.WM_SYSCOMMAND, SC_MINIMIZE)
        h.wait_for(lambda: self.desk.rect(k.hwnd)['iconic'], 10, 0.05, 'the window minimised')
        time.sleep(3)
        self.desk.post(k.hwnd, h.WM_SYSCOMMAND, SC_RESTORE)
        h.wait_for(lambda: not self.desk.rect(k.hwnd)['iconic'], 10, 0.05, 'the window restored')
        time.sleep(2)
        self.stop_recording(k)
        r = check('seconds', path)
        self.assertGreaterEqual(len(r['pictures']), 6, r)
        # handsim draws 20 pictures a second; every second of the file holds new ones, the three
        # minimised seconds as well.
        for second, (n, changed) in enumerate(zip(r['pictures'], r['changed'])):
            self.assertGreaterEqual(changed, 10, 'second %d: %s' % (second, r))
        played = check('null', path)
        self.assertAlmostEqual(played['time'], r['duration'], delta=1 / 30 + 0.001, msg=(played, r))

    def red_in_tray(self):
        """The pixels of the tray icon's slot that show the recording's red mark."""
        self.desk.pointer_to(500, 300)  # neither the tip nor a hover over the icon
        slot = self.desk.capture_screen(*TRAY_SLOT)
        return [(x, y) for y in range(slot.height) for x in range(slot.width) if near(slot.pixel(x, y), MARK_RED)]

    def tray_tip(self):
        """The tip the taskbar shows over the icon, under the real pointer."""
        tray = self.desk.find('Shell_TrayWnd')
        self.desk.pointer_to(500, 300)
        self.desk.pointer_to(*TRAY_ICON)
        return h.wait_for(lambda: self.desk.ask('tooltip %d' % tray), 5, 0.05, 'the tray tip')

    def test_the_title_and_the_tray_show_the_recording_and_its_time(self):
        k, sim, pictures = self.connected_with()
        h.wait_for(lambda: self.tray_tip() != 'Not Connected', 15, 0.2, 'the connected tip')
        connected_tip = self.tray_tip()
        self.assertEqual(self.red_in_tray(), [], 'a red mark before the recording')
        title = self.desk.text(k.hwnd)
        path = os.path.join(pictures, 'shown.avi')
        self.start_recording(k, path)
        h.wait_for(lambda: 'Recording 0:02' in self.desk.text(k.hwnd), 15, 0.1, 'the elapsed time in the title')
        self.assertRegex(self.desk.text(k.hwnd), r'^%s - Recording 0:0\d$' % re.escape(title))
        h.wait_for(lambda: re.fullmatch(r'Recording 0:0[2-9]', self.tray_tip()), 15, 0.2, 'the elapsed time in the tray tip')
        self.assertGreaterEqual(len(self.red_in_tray()), 6, 'the red mark on the tray icon')
        self.stop_recording(k)
        self.assertEqual(self.desk.text(k.hwnd), title)
        h.wait_for(lambda: self.tray_tip() == connected_tip, 10, 0.2, 'the tip of before the recording')
        self.assertEqual(self.red_in_tray(), [], 'the red mark after the stop')

    def test_in_skin_mode_a_red_dot_in_the_corner_shows_the_recording(self):
        k, sim, pictures = self.connected_with(skins=True, ShowSkin=1, ShowMenu=0,
                                               SkinFile=r'skins\pocketpc\pocketpc.xml')
        self.desk.pointer_to(1020, 4)  # no skin button lit under the pointer
        bmp = h.find_build(h.MINGW_BUILD + '/app/skins/pocketpc/pocketpc.bmp')
        size = tuple(int(v) for v in subprocess.run(['identify', '-format', '%w %h', bmp], check=True,
                                                    capture_output=True, text=True).stdout.split())
        c = h.wait_for(lambda: (lambda c: c if (c[2] - c[0], c[3] - c[1]) == size else None)(k.rect()['client']),
                       10, 0.05, 'the window at the skin picture size')
        corner = ((c[0] + c[2]) // 2, c[1], c[2], (c[1] + c[3]) // 2)  # the top right quarter

        def red(img):
            return [(x, y) for y in range(img.height) for x in range(img.width) if img.pixel(x, y) == MARK_RED]
        before = h.wait_for(lambda: (lambda img: img if h.first_difference(img, self.desk.capture_screen(*corner))
                                     is None else None)(self.desk.capture_screen(*corner)), 10, 0.1, 'a still corner')
        self.assertEqual(red(before), [], 'the skin picture has no red of the mark')
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', os.path.join(pictures, 'skin.avi'))
        h.wait_for(lambda: 'Recording 0:0' in self.desk.text(k.hwnd), 15, 0.1, 'the recording')
        dot = h.wait_for(lambda: red(self.desk.capture_screen(*corner)), 10, 0.1, 'the red dot')
        self.assertGreaterEqual(len(dot), 20, dot)
        xs, ys = [p[0] for p in dot], [p[1] for p in dot]
        self.assertLessEqual(max(xs) - min(xs), 10, 'one small dot')
        self.assertLessEqual(max(ys) - min(ys), 10, 'one small dot')
        self.assertGreater(min(xs), (corner[2] - corner[0]) // 2, 'in the right half of the quarter')
        self.assertLess(max(ys), (corner[3] - corner[1]) // 2, 'in the top half of the quarter')
        self.stop_recording(k)
        self.desk.pointer_to(1020, 4)
        h.wait_for(lambda: h.first_difference(self.desk.capture_screen(*corner), before) is None, 10, 0.1,
                   'the corner as the skin shows it, without the dot')

    def test_names_outside_the_code_page_land_under_their_own_names(self):
        k, sim, pictures = self.connected_with()
        for name in ('日本.avi', 'видео.avi'):
            with self.subTest(name):
                path = os.path.join(pictures, name)
                self.start_recording(k, path)
                time.sleep(1)
                self.stop_recording(k)
                self.assertGreater(check('probe', path)['packets'], 0)
        self.assertEqual(sorted(os.listdir(pictures)), sorted(['日本.avi', 'видео.avi']))

    def test_a_file_that_cannot_be_created_is_told_as_such(self):
        k, sim, pictures = self.connected_with()
        path = os.path.join(pictures, 'no such folder', 'x.avi')
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', path)
        text = self.notice()
        self.assertIn('Video recording could not start: ' + win_path(path), text)
        self.assertIn('The file cannot be created', text)
        self.assertFalse(self.desk.find('#32770', 'Warn'), 'not the missing-module warning')
        self.assertFalse(self.video_pressed(k))

    def test_a_full_disk_cuts_the_recording_short_told_at_the_stop_and_the_file_plays(self):
        if os.geteuid() != 0:
            self.skipTest('mounting a small file system needs root')
        k, sim, pictures = self.connected_with(handsim=('--animate', '--fps', '20'))
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('VideoCodec=RGB565\n')
        disk = tempfile.mkdtemp(prefix='kestrin-full.', dir=self.desk.tmp)
        subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=2m', 'tmpfs', disk], check=True)
        try:
            path = os.path.join(disk, 'full.avi')
            self.start_recording(k, path)
            # 150 KiB a picture, 20 a second: the disk is full within a second.
            h.wait_for(lambda: shutil.disk_usage(disk).free < 160 << 10, 20, 0.1, 'the disk to fill')
            time.sleep(1)
            k.command(ID_VIDEO_RECORD)
            text = self.notice()
            box, _ = self.message_box('Video Play')  # the file plays, so it is still offered
            self.answer(box, IDNO, 'Video Play')
            self.assertIn('Video recording cut short: ' + win_path(path), text)
            self.assertRegex(text, r'The file keeps the first 0:0\d of 0:0\d')
            info = check('probe', path)
            self.assertGreater(info['packets'], 3, info)
            count = check('count', path)
            self.assertEqual(count['status'], 0, count)
            self.assertGreater(count['frames'], 3, count)
        finally:
            subprocess.run(['umount', '-l', disk], check=False)

    def test_taps_are_marked_in_the_recording_and_not_on_the_screen_or_in_a_saved_screen(self):
        k, sim, pictures = self.connected_with(ShowTapsInVideo=1)
        with open(k.ini, 'a', newline='\r\n') as f:
            f.write('VideoCodec=RGB565\n')
        path = os.path.join(pictures, 'taps.avi')
        self.start_recording(k, path)
        x, y = 60, 200
        client = self.desk.rect(k.view())['client']
        self.desk.xdotool('mousemove', client[0] + x, client[1] + y)
        time.sleep(0.3)
        self.desk.xdotool('click', 1)
        h.wait_for(lambda: sim.received(WIRE_LBUTTONUP, x), 10, 0.05, 'the tap at the handset')
        # Save Screen to File takes its picture at once, while the mark is in the recording.
        saved = os.path.join(pictures, 'during.png')
        k.command(ID_SAVE_SCREEN_FILE)
        self.save_as('Save Image As', saved, 3)
        h.wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 15, what='the saved screen')
        time.sleep(1)  # well past the mark's ten slots
        shown = self.desk.capture(k.view())
        self.stop_recording(k)
        ref = self.reference(sim)
        self.assertTrue(check('image', saved, ref)['equal'], 'the saved screen shows no mark')
        screen = os.path.join(self.desk.tmp, 'taps_screen.png')
        shown.crop(0, 0, 240, 320).write_png(screen)
        self.assertTrue(check('image', screen, ref)['equal'], 'the screen shows no mark')
        r = check('taps', path, ref, x, y)
        kinds = r['kinds']
        self.assertIn('marked', kinds, r)
        self.assertEqual(kinds[-1], 'plain', kinds)  # gone again after its ten slots

    def test_wmv_without_an_encoder_warns_and_the_next_click_asks_again(self):
        k, sim, pictures = self.connected_with()
        path = os.path.join(pictures, 'clip.wmv')
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', path, type_index=1)
        box, text = self.message_box('Warn')
        self.assertEqual(text, "Can't find video module. Please reinstall.")
        self.answer(box, IDOK, 'Warn')
        self.assertFalse(self.video_pressed(k))
        self.assertFalse(os.path.exists(path))
        k.command(ID_VIDEO_RECORD)
        dlg = self.dialog('Save Video As')
        self.desk.post(dlg, h.WM_COMMAND, IDCANCEL)
        self.gone('Save Video As')
        k.stop()
        self.assertEqual(k.settings().get('VideoType'), '1')  # the cancelled dialog reported AVI

    def test_without_the_video_module_the_start_warns(self):
        k, sim, pictures = self.connected_with(modules=('gravo',))
        k.command(ID_VIDEO_RECORD)
        self.save_as('Save Video As', os.path.join(pictures, 'x.avi'))
        box, text = self.message_box('Warn')
        self.assertEqual(text, "Can't find video module. Please reinstall.")
        self.answer(box, IDOK, 'Warn')
        self.assertFalse(self.video_pressed(k))


if __name__ == '__main__':
    unittest.main()
