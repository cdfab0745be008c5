/** Opens the browser's print dialog 50 ms later, the page's print style showing only the marked part. */
export function printOnly(bodyClass: "printing-receipt" | "printing-label"): void {
  setTimeout(() => {
    document.body.classList.add(bodyClass);
    const done = () => {
      document.body.classList.remove(bodyClass);
      window.removeEventListener("afterprint", done);
    };
    window.addEventListener("afterprint", done);
    window.print();
  }, 50);
}
