// Following the end of a growing list: the view keeps to the last entry
// while the user is at the bottom, and stays put once they scrolled up.
export const nearBottom = 48;

export function atBottom(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - (scrollTop + clientHeight) <= nearBottom;
}
