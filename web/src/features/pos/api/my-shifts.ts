/** One open shift of the signed-in user, as the shift gate hands it to the selling screen. */
export interface OpenShift {
  id: string;
  branch_id: string;
  number?: number | string | null;
}
