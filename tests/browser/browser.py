#!/usr/bin/python3
"""A headless Chromium for the tests, driven through chromedriver: one JSON command a line on
standard input, one JSON answer a line on standard output.

  {"open": url}                       -> {"ok": true}
  {"eval": "return …"}                -> {"ok": true, "value": …}
  {"size": [w, h]}                    -> {"ok": true}
  {"screenshot": path}                -> {"ok": true}
  {"click": css}                      -> {"ok": true}
  {"log": true}                       -> {"ok": true, "value": [browser console lines]}

Started with the certificate's file: the browser trusts exactly that certificate's key
(--ignore-certificate-errors-spki-list), as a kiosk started by the README's command does; it may
play sound without a press, unless "--ohne-ton" follows (a browser's default).
"""
import base64
import hashlib
import json
import subprocess
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def spki_hash(certificate):
    key = subprocess.run(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def main():
    certificate = sys.argv[1]
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    flags = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--window-size=1920,1080", "--no-first-run", "--disable-background-networking",
             "--ignore-certificate-errors-spki-list=" + spki_hash(certificate)]
    flags.append("--autoplay-policy=" + ("document-user-activation-required" if "--ohne-ton" in sys.argv
                                         else "no-user-gesture-required"))
    for flag in flags:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(20)
    print(json.dumps({"ok": True, "ready": True}), flush=True)
    try:
        for line in sys.stdin:
            command = json.loads(line)
            answer = {"ok": True}
            try:
                if "open" in command:
                    driver.get(command["open"])
                elif "eval" in command:
                    answer["value"] = driver.execute_script(command["eval"])
                elif "size" in command:
                    width, height = command["size"]
                    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width, "height": height, "deviceScaleFactor": 1,
                        "mobile": width < 800})
                elif "screenshot" in command:
                    driver.save_screenshot(command["screenshot"])
                elif "click" in command:
                    driver.find_element(By.CSS_SELECTOR, command["click"]).click()
                elif "log" in command:
                    answer["value"] = [e["message"] for e in driver.get_log("browser")]
                elif "quit" in command:
                    break
            except Exception as error:  # the test reads the failure
                answer = {"ok": False, "error": f"{type(error).__name__}: {error}"}
            print(json.dumps(answer), flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
