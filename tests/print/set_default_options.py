#!/usr/bin/python3
"""Sets a queue's default watermark on the print server's own web page, as a
person does in a browser: the queue's page, Administration, "Set Default
Options", the Watermark group's choice, and the page's save button.

  set_default_options.py http://127.0.0.1:PORT QUEUE CHOICE SCREENSHOT_DIR

Drives Debian's chromium through chromium-driver (headless). Exit 0 when the
server said the options were set; the pages seen are kept as PNGs."""
import os
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.select import Select
from selenium.webdriver.support.ui import WebDriverWait


def main():
    base, queue, choice, shots = sys.argv[1:5]
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1200,1400", "--user-data-dir=" + os.path.join(shots, "profile")):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    wait = WebDriverWait(driver, 30)
    try:
        driver.get(f"{base}/printers/{queue}")
        Select(driver.find_element(By.CSS_SELECTOR, "form[name=administration] select[name=OP]")).select_by_visible_text(
            "Set Default Options")
        # The page lists the PPD's groups; the Watermark group's choice is
        # a select named after the option.
        menu = wait.until(expected_conditions.presence_of_element_located((By.CSS_SELECTOR, "select[name=wmark]")))
        # Each group is a tab of its own, shown when its name is clicked.
        driver.find_element(By.LINK_TEXT, "Watermark").click()
        wait.until(lambda d: menu.is_displayed())
        shown = [o.text for o in Select(menu).options]
        print("choices: " + ", ".join(shown))
        Select(menu).select_by_visible_text(choice)
        driver.save_screenshot(os.path.join(shots, "set-default-options.png"))
        tab = menu.find_element(By.XPATH, "./ancestor::div[@class='tab']")
        tab.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
        wait.until(lambda d: "have been set successfully" in d.page_source or "Error" in d.find_element(By.TAG_NAME, "h2").text)
        driver.save_screenshot(os.path.join(shots, "saved.png"))
        body = driver.find_element(By.TAG_NAME, "body").text
        print(body)
        return 0 if "successfully" in body else 1
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())
