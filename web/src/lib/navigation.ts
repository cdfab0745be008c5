/** Full page loads go through here so that tests can watch them. */
export const pageLoader = {
  load(url: string): void {
    window.location.assign(url);
  },
};
