#!/usr/bin/python3
"""The design page in a real browser: wmark-job serve, opened by headless Chromium.

  design_page.py WMARK_JOB TMP_DIR [--screenshot PNG]

Starts `wmark-job serve --port 0` with a configuration folder of its own,
checks that it listens on the loopback address only and refuses requests
without its token or naming another host, then drives the page: the text and
the angle changed, the preview's pixels compared (in the browser, as shown)
with `wmark-job render` of the description the page says it drew, a refused
angle shown beside its field in make's words, and the description saved
(and refused when it would replace one unasked). The server and the browser
are ended whatever happens.
"""
import base64
import http.client
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def start_server(wmark_job, config):
    env = dict(os.environ, WMARK_CONFIG_DIR=config)
    server = subprocess.Popen([wmark_job, "serve", "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env)
    ready, _, _ = select.select([server.stdout], [], [], 30)
    if not ready:
        server.kill()
        fail("wmark-job serve printed no address within 30 s")
    url = server.stdout.readline().decode().strip()
    if not url.startswith("http://127.0.0.1:"):
        server.kill()
        fail(f"wmark-job serve printed {url!r}, not an address on 127.0.0.1; stderr: {server.stderr.read1().decode()}")
    return server, url


def listening_addresses(port):
    """The local addresses of the sockets that listen on `port` (IPv4 and IPv6)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    address, local_port = fields[1].split(":")
                    if fields[3] == "0A" and int(local_port, 16) == port:
                        found.append(address)
        except FileNotFoundError:
            pass
    return found


def request(port, path, headers=None, method="GET", body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request(method, path, body=body, headers=headers or {})
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    return answer.status, data


def check_refusals(port, token):
    wrong = ("0" if token[0] != "0" else "1") + token[1:]
    host = f"127.0.0.1:{port}"
    cases = [
        # (what, path, headers, method, status)
        ("the page without the token", "/", {}, "GET", 403),
        ("the page with a wrong token", "/?token=" + wrong, {}, "GET", 403),
        ("the page with a shorter token", "/?token=" + token[:-2], {}, "GET", 403),
        ("a preview without the token", "/api/preview", {"Content-Type": "application/json"}, "POST", 403),
        ("the setup under another host name", "/api/setup", {"X-Wmark-Token": token, "Host": f"rebound.example:{port}"},
         "GET", 403),
        ("the setup under another port", "/api/setup", {"X-Wmark-Token": token, "Host": "127.0.0.1:1"}, "GET", 403),
        ("the setup with the token", "/api/setup", {"X-Wmark-Token": token, "Host": host}, "GET", 200),
        ("the page by name, with the token", "/?token=" + token, {"Host": f"localhost:{port}"}, "GET", 200),
    ]
    for what, path, headers, method, status in cases:
        got, data = request(port, path, headers, method, b"{}" if method == "POST" else None)
        check(got == status, f"{what}: status {got}, expected {status} ({data[:200]!r})")
    # A request body beyond the limit is refused, not read.
    got, _ = request(port, "/api/preview", {"X-Wmark-Token": token, "Content-Type": "application/json"}, "POST",
                     b"{" + b" " * (300 * 1024) + b"}")
    check(got == 413, f"a 300 KiB preview request: status {got}, expected 413")


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("WMARK_CHROMIUM", "/usr/bin/chromium")
    for argument in ("--headless=new", "--window-size=1500,1050", "--disable-gpu", "--no-first-run",
                     "--force-device-scale-factor=1"):
        options.add_argument(argument)
    # Chromium's sandbox refuses to run as root (CI runs as root).
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(os.environ.get("WMARK_CHROMEDRIVER", "/usr/bin/chromedriver")),
                            options=options)


def wait_for_preview(driver, expect, what):
    """Waits until the newest change has been drawn and shown, and `expect`
    holds for the description drawn; returns what the page recorded."""
    def shown(d):
        last = d.execute_script(
            "const i = document.getElementById('preview');"
            "return i.dataset.state === 'ready' && i.dataset.seq === i.dataset.pending ? window.wmarkDesign.last : null;")
        return last if last and expect(last["drawn"]) else False
    try:
        return WebDriverWait(driver, 20, poll_frequency=0.02).until(shown)
    except Exception:
        fail(f"{what}: no preview came; status: {driver.find_element(By.ID, 'status').text!r}, "
             f"refusals: {[e.text for e in driver.find_elements(By.CSS_SELECTOR, '.refusal') if e.text]}")


def type_into(driver, element_id, text):
    element = driver.find_element(By.ID, element_id)
    element.clear()
    element.send_keys(text)


COMPARE = """
const [expectedUrl, done] = arguments;
const shown = document.getElementById('preview');
const expected = new Image();
expected.onload = () => {
  const pixels = (image) => {
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return context.getImageData(0, 0, canvas.width, canvas.height).data;
  };
  const a = pixels(shown), b = pixels(expected);
  const width = shown.naturalWidth, widthB = expected.naturalWidth;
  let differing = 0, inked = 0;
  for (let y = 0; y < shown.naturalHeight; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4, j = (y * widthB + x) * 4;
      if (a[i] !== b[j] || a[i + 1] !== b[j + 1] || a[i + 2] !== b[j + 2]) differing++;
      if (a[i] < 250 || a[i + 1] < 250 || a[i + 2] < 250) inked++;
    }
  }
  done({shown: [shown.naturalWidth, shown.naturalHeight], expected: [expected.naturalWidth, expected.naturalHeight],
        differing, inked});
};
expected.onerror = () => done({error: 'the rendered PNG did not load'});
expected.src = expectedUrl;
"""


def main():
    if len(sys.argv) < 3:
        fail("usage: design_page.py WMARK_JOB TMP_DIR [--screenshot PNG]")
    wmark_job, tmp = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--screenshot" else None
    shutil.rmtree(tmp, ignore_errors=True)
    config = os.path.join(tmp, "config")
    os.makedirs(config)

    server, url = start_server(wmark_job, config)
    driver = None
    try:
        port = int(url.split(":")[2].split("/")[0])
        token = url.split("token=")[1]
        check(len(token) >= 32, f"the token {token!r} is shorter than 128 bits")
        addresses = listening_addresses(port)
        check(addresses == ["0100007F"], f"port {port} listens on {addresses}, not on 127.0.0.1 alone")
        check_refusals(port, token)

        driver = browser()
        driver.get(url)
        wait_for_preview(driver, lambda d: True, "the first preview")

        type_into(driver, "f-text", "CONFIDENTIAL")
        type_into(driver, "f-angle", "30")
        last = wait_for_preview(driver, lambda d: d.get("text") == "CONFIDENTIAL" and d.get("angle") == 30,
                                "the preview of the changed text and angle")
        print(f"preview of the last change: drawn in {last['serverMs']:.0f} ms, shown {last['shownMs']:.0f} ms after it")

        # The description the page shows as drawn, rendered by wmark-job.
        drawn = json.loads(driver.find_element(By.ID, "drawn").get_attribute("textContent"))
        check(drawn == last["drawn"], f"the page shows {drawn} as drawn, and drew {last['drawn']}")
        drawn_path = os.path.join(tmp, "drawn.json")
        with open(drawn_path, "w") as out:
            json.dump(drawn, out)
        expected_path = os.path.join(tmp, "expected.png")
        subprocess.run([wmark_job, "render", drawn_path, "-o", expected_path], check=True)
        with open(expected_path, "rb") as png:
            expected_url = "data:image/png;base64," + base64.b64encode(png.read()).decode()
        compared = driver.execute_async_script(COMPARE, expected_url)
        check("error" not in compared, str(compared))
        # The render is wmark's output bitmap, whose rows are whole multiples
        # of 4 pixels; the preview is the page, 827 px wide at 100 dpi.
        shown_size, render_size = compared["shown"], compared["expected"]
        check(shown_size[1] == render_size[1] and 0 <= render_size[0] - shown_size[0] < 4
              and render_size[0] % 4 == 0 and shown_size == [last["width"], last["height"]],
              f"the preview is {shown_size} px, the page {last['width']} x {last['height']}, the render {render_size}")
        check(compared["inked"] > 1000, f"the preview has {compared['inked']} inked pixels: no watermark drawn?")
        check(compared["differing"] == 0, f"{compared['differing']} pixels of the preview differ from wmark-job render")

        # A refused angle: make's own line, beside the field.
        made = subprocess.run([wmark_job, "make", "-", "-o", "/dev/null"], input=b'{"angle": 99999}',
                              capture_output=True)
        make_line = made.stderr.decode().strip().removeprefix("wmark-job: standard input: ")
        check(made.returncode == 2 and make_line.startswith("angle: "), f"make said {made.stderr!r}")
        type_into(driver, "f-angle", "99999")
        refusal = driver.find_element(By.CSS_SELECTOR, '.refusal[data-for="angle"]')
        try:
            WebDriverWait(driver, 10, poll_frequency=0.02).until(lambda d: refusal.text == make_line)
        except Exception:
            fail(f"beside the angle: {refusal.text!r}, expected make's {make_line!r}")
        check(driver.find_element(By.ID, "preview").get_attribute("data-state") == "refused",
              "the preview is not marked as refused")

        # Saved, as the page shows it; not replaced unasked.
        type_into(driver, "f-angle", "30")
        wait_for_preview(driver, lambda d: d.get("angle") == 30, "the preview after the refusal")
        check(refusal.text == "", f"the angle's refusal stays: {refusal.text!r}")
        type_into(driver, "save-name", "design-test")
        shown_description = json.loads(driver.find_element(By.ID, "json").text)
        driver.find_element(By.ID, "save").click()
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "saved").is_displayed())
        saved_path = os.path.join(config, "jobs", "design-test.json")
        check(os.path.isfile(saved_path), f"{saved_path} was not written")
        with open(saved_path) as saved:
            check(json.load(saved) == shown_description, "the saved description is not the one the page shows")
        mode = os.stat(saved_path).st_mode & 0o777
        check(mode == 0o644, f"{saved_path} has mode {mode:o}; the print filter reads 0644")
        lp_line = driver.find_element(By.ID, "saved-lp").text
        check("-o wmark=design-test" in lp_line, f"the page shows {lp_line!r} to print with")
        check(not [f for f in os.listdir(os.path.dirname(saved_path)) if f != "design-test.json"],
              "a scratch file stays beside the saved description")

        type_into(driver, "f-text", "SECOND")
        wait_for_preview(driver, lambda d: d.get("text") == "SECOND", "the preview of the second text")
        driver.find_element(By.ID, "save").click()
        name_refusal = driver.find_element(By.CSS_SELECTOR, '.refusal[data-for="name"]')
        WebDriverWait(driver, 10).until(lambda d: "exists already" in name_refusal.text)
        with open(saved_path) as saved:
            check(json.load(saved)["text"] == "CONFIDENTIAL", "an existing description was replaced unasked")
        driver.find_element(By.ID, "save-replace").click()
        driver.find_element(By.ID, "save").click()
        WebDriverWait(driver, 10).until(lambda d: name_refusal.text == "")
        with open(saved_path) as saved:
            check(json.load(saved)["text"] == "SECOND", "Replace did not replace the description")

        if screenshot:
            driver.execute_script("window.scrollTo(0, 0)")
            type_into(driver, "f-text", "CONFIDENTIAL")
            wait_for_preview(driver, lambda d: d.get("text") == "CONFIDENTIAL", "the preview for the screenshot")
            driver.save_screenshot(screenshot)
        print("design page: every check passed")
    finally:
        if driver:
            driver.quit()
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            fail("wmark-job serve did not end within 10 s of SIGTERM")
    check(server.returncode == 0, f"wmark-job serve ended with {server.returncode} on SIGTERM")


if __name__ == "__main__":
    main()
