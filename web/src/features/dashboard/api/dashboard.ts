import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { refreshPolicy } from "../figures";

/** The dashboard report as the server computes it: money in tiyin, quantities in milli-units. */
export interface DashboardReport {
  bucket?: string | null;
  to?: string;
  previous_from?: string;
  previous_to?: string;
  totals?: Partial<{
    sales_amount: number;
    net_sales_amount: number;
    orders: number;
    average_ticket_amount: number;
    gross_profit_amount: number;
    cost_coverage_bp: number;
    refunds_amount: number;
    refunds_count: number;
    discount_amount: number;
    service_charge_amount: number;
  }>;
  previous?: Partial<{ sales_amount: number; net_sales_amount: number; orders: number; average_ticket_amount: number }>;
  low_stock_count?: number;
  daily?: { date: string; sales_amount: number; orders: number; refunds_amount: number }[];
  weekdays?: { weekday: number; days: number; sales_amount: number; orders: number }[];
  hourly?: { hour: number; sales_amount: number; orders: number }[];
  payments?: { method: string; net_amount: number; count: number; refunds_amount: number }[];
  top_products?: { product_id: string; name: string; qty: number; unit: string; revenue_amount: number }[];
  cashiers?: { user_id: string | null; name: string; orders: number; total_amount: number }[];
  channels?: { sales_channel: string; fulfillment_type: string; orders: number; total_amount: number }[];
  branches?: { branch_id: string; name: string; orders: number; total_amount: number }[];
}

/** "all" or one branch id. */
export type BranchChoice = string;

export function fetchDashboard(from: string, to: string, branch: BranchChoice): Promise<DashboardReport> {
  return unwrapApi(
    apiClient.GET<DashboardReport>("/api/v1/store/reports/dashboard", {
      params: { query: { from, to, branch_id: branch === "all" ? undefined : branch } },
    }),
  );
}

export function dashboardQuery(from: string, to: string, branch: BranchChoice, today: string) {
  const policy = refreshPolicy(from, to, today);
  return queryOptions({
    queryKey: ["dashboard", from, to, branch],
    queryFn: () => fetchDashboard(from, to, branch),
    staleTime: policy.staleTime,
    refetchInterval: policy.refetchInterval,
  });
}

export function useDashboard(from: string, to: string, branch: BranchChoice, today: string) {
  return useQuery(dashboardQuery(from, to, branch, today));
}
